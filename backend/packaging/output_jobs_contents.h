#pragma once
// Generated output files (tag files, sidecars, tables) are small texts made once, on first
// production, and read as often as needed afterwards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "store/materialisable.h"
#include "store/read_closer.h"

namespace sorrelby::jobs {

// A stream over a text that stays alive as long as the stream.
class TextReadCloser final : public ReadCloser {
 public:
  explicit TextReadCloser(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  Result<size_t> Read(void* buf, size_t n) override;
  Error Close() override { return Error(); }

 private:
  std::shared_ptr<const std::string> text_;
  size_t pos_ = 0;
};

// A producer whose text is made by Produce on the first Materialise. Materialise then sets
// the record's size to the text's length. Safe to materialise from several tasks at once:
// the text is made once. A text whose production needs the text itself (a tag file moved
// into the folder it describes) fails instead of waiting on itself.
class TextContents : public Materialisable {
 public:
  Error Close() override { return Error(); }
  Error Materialise(Store& store, int32_t id) override;
  // As above for a job that reports how far it has come and may be cancelled: a long
  // production (a manifest that hashes files) stops between files with CancelledError().
  Error Materialise(Store& store, int32_t id, JobProgress& progress);
  bool Materialised() override;
  Result<ReadCloserPtr> Reader() override;
  // What producing this text is, for a progress display ("writing manifests").
  virtual std::string Activity() const { return "writing output files"; }
  // What Produce would refuse in the names and values it writes, found without producing the
  // text where that is costly: the commit asks every file before it writes the first one.
  virtual Error Check(Store& store, int32_t id) {
    (void)store;
    (void)id;
    return Error();
  }

 protected:
  // Makes the text; `id` is the id of the record that holds these contents.
  virtual Result<std::string> Produce(Store& store, int32_t id, JobProgress& progress) = 0;

 private:
  std::recursive_mutex mu_;  // held while producing
  bool producing_ = false;
  std::atomic<bool> ready_{false};
  std::shared_ptr<const std::string> text_;  // set once, before ready_
};

// Contents that are ready from the start (the BagIt declaration).
class FixedTextContents final : public Materialisable {
 public:
  explicit FixedTextContents(std::string text)
      : text_(std::make_shared<const std::string>(std::move(text))) {}
  Error Close() override { return Error(); }
  Error Materialise(Store&, int32_t) override { return Error(); }
  bool Materialised() override { return true; }
  Result<ReadCloserPtr> Reader() override;

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace sorrelby::jobs
