/*
 * Turns generated texts into readable streams. Materialise calls Produce under a lock, stores the
 * text and sets ready_; from then on Reader hands out independent streams that share that one
 * text.
 */
#include "packaging/output_jobs_contents.h"

#include <algorithm>
#include <cstring>

#include "store/archive_contents.h"
#include "store/store.h"

namespace sorrelby::jobs {

Result<size_t> TextReadCloser::Read(void* buf, size_t n) {
  // pos_ never passes the size, so the subtraction cannot wrap; at the end k is 0.
  size_t k = std::min(n, text_->size() - pos_);
  std::memcpy(buf, text_->data() + pos_, k);
  pos_ += k;
  return k;
}

Error TextContents::Materialise(Store& store, int32_t id) {
  JobProgress unwatched;
  return Materialise(store, id, unwatched);
}

Error TextContents::Materialise(Store& store, int32_t id, JobProgress& progress) {
  std::lock_guard lock(mu_);
  if (ready_.load(std::memory_order_acquire)) return Error();
  // The mutex is recursive, so a production that asks for its own text gets in again on the same
  // thread and is stopped here.
  if (producing_) return Error("the contents of an output file depend on themselves");
  producing_ = true;
  Result<std::string> text = Produce(store, id, progress);
  producing_ = false;
  // ready_ stays false after a failure, so a later call tries again.
  if (!text) return text.err;
  auto size = static_cast<int64_t>(text.value.size());
  text_ = std::make_shared<const std::string>(std::move(text.value));
  // Set after text_, so a reader that sees true also sees the text.
  ready_.store(true, std::memory_order_release);
  store.Mutate(id, [size](Record& r) { r.size = size; });
  return Error();
}

bool TextContents::Materialised() { return ready_.load(std::memory_order_acquire); }

Result<ReadCloserPtr> TextContents::Reader() {
  if (!ready_.load(std::memory_order_acquire)) return Unmaterialised();
  return ReadCloserPtr(std::make_unique<TextReadCloser>(text_));
}

Result<ReadCloserPtr> FixedTextContents::Reader() {
  return ReadCloserPtr(std::make_unique<TextReadCloser>(text_));
}

}  // namespace sorrelby::jobs
