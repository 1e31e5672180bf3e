/*
 * Serves bytes held in memory through the Materialisable interface, with nothing left to
 * materialise. Each Reader call gives a new reader with its own position, sharing one immutable
 * string that lives as long as any holder.
 */
#include "workspacefile/stored_contents.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sorrelby::wsfile {
namespace {

class bytesReader : public ReadCloser {
 public:
  explicit bytesReader(std::shared_ptr<const std::string> b) : b_(std::move(b)) {}
  Result<size_t> Read(void* buf, size_t n) override {
    // at_ never passes the size, so the subtraction cannot wrap. Ten bytes read four at a time
    // give 4, 4, 2, then 0 at the end.
    size_t k = std::min(n, b_->size() - at_);
    std::memcpy(buf, b_->data() + at_, k);
    at_ += k;
    return k;
  }
  Error Close() override { return {}; }

 private:
  std::shared_ptr<const std::string> b_;
  size_t at_ = 0;
};

class storedContents : public Materialisable {
 public:
  explicit storedContents(std::string b) : b_(std::make_shared<const std::string>(std::move(b))) {}
  Error Close() override { return {}; }
  Error Materialise(Store&, int32_t) override { return {}; }
  bool Materialised() override { return true; }
  Result<ReadCloserPtr> Reader() override { return ReadCloserPtr(new bytesReader(b_)); }

 private:
  std::shared_ptr<const std::string> b_;
};

}  // namespace

MaterialisablePtr NewStoredContents(std::string bytes) {
  return std::make_shared<storedContents>(std::move(bytes));
}

}  // namespace sorrelby::wsfile
