#pragma once
// The changes of hand edits the server keeps so that a client can undo and redo them: each
// under a key, the newest ones only (at most `maxChanges`, and at most `maxMoved` moved ids
// over all), oldest dropped first. Safe to call from any thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "store/store.h"

namespace sorrelby {

class GraphHistory {
 public:
  explicit GraphHistory(size_t maxChanges = 10000, size_t maxMoved = size_t{8} << 20)
      : maxChanges_(maxChanges), maxMoved_(maxMoved) {}

  // Its key; nothing for an empty change or one larger than everything kept may be.
  std::optional<int32_t> Keep(GraphChange change);
  // Nothing when the key was never given or its change was dropped.
  std::shared_ptr<const GraphChange> Find(int32_t key) const;

 private:
  size_t maxChanges_, maxMoved_;
  mutable std::mutex mu_;
  int32_t next_ = 1;
  size_t moved_ = 0;
  std::deque<std::pair<int32_t, std::shared_ptr<const GraphChange>>> kept_;
};

}  // namespace sorrelby
