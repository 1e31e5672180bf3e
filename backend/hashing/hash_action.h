#pragma once
// Checksums of a record's contents, written as a sorrelby:"checksum" tree.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action.h"
#include "common/job_progress.h"
#include "hashing/hasher.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::jobs {

class HashAction final : public ParallelAction {
 public:
  // `label` must be one of the eight labels (see hashActionFromLabel).
  HashAction(std::string label, std::unique_ptr<Hasher> hasher);

  const std::string& Label() const { return label_; }
  // Bytes read are added to `progress`, and a cancelled job stops reading in the middle of
  // a file. Null (the default): neither.
  void SetProgress(JobProgress* progress) { progress_ = progress; }
  Meta Schema() override;
  std::string RecordFailureLabel() const override { return label_; }
  // Hashes the contents (nothing for records that are not file-like, already carry this
  // checksum, or are virtual files not yet produced) and returns the append of the tree.
  Result<PendingWrite> Prepare(const Record& rec, Store& store, int32_t id) override;

  // The checksum of a whole stream, read in large blocks.
  Result<std::string> HashStream(ReadCloser& in);

 private:
  struct State {
    std::unique_ptr<Hasher> hasher;
    std::vector<char> buf;
  };
  std::unique_ptr<State> takeState();
  void giveState(std::unique_ptr<State> s);

  std::string label_;
  std::unique_ptr<Hasher> proto_;
  JobProgress* progress_ = nullptr;
  // Hash states with their read buffers, reused across records and worker threads.
  std::mutex mu_;
  std::vector<std::unique_ptr<State>> free_;
};

// The action for one of the eight checksum job types; null for any other type.
std::unique_ptr<HashAction> hashAction(v1::JobType job);
// The action for a label: "SHA256", "SHA512", "SHA1", "MD5", "CRC", "blake2b-256",
// "blake2b-512" or "XXH64" (exact); null for any other text.
std::unique_ptr<HashAction> hashActionFromLabel(std::string_view label);

}  // namespace sorrelby::jobs
