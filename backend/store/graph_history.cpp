/*
 * Keeps changes under rising keys and drops the oldest from the front while either limit is
 * exceeded. The shared pointer from Find keeps a change alive even if it is dropped meanwhile.
 */
#include "store/graph_history.h"

#include <algorithm>

namespace sorrelby {

std::optional<int32_t> GraphHistory::Keep(GraphChange change) {
  // Refused before anything is stored, since an oversized change would push out every older one.
  if (change.empty() || change.size() > maxMoved_) return std::nullopt;
  std::lock_guard lk(mu_);
  moved_ += change.size();
  kept_.emplace_back(next_, std::make_shared<const GraphChange>(std::move(change)));
  while (kept_.size() > maxChanges_ || moved_ > maxMoved_) {
    moved_ -= kept_.front().second->size();
    kept_.pop_front();
  }
  return next_++;
}

std::shared_ptr<const GraphChange> GraphHistory::Find(int32_t key) const {
  std::lock_guard lk(mu_);
  // Keys ascend along the deque.
  auto it = std::lower_bound(kept_.begin(), kept_.end(), key,
                             [](const auto& e, int32_t k) { return e.first < k; });
  if (it == kept_.end() || it->first != key) return nullptr;
  return it->second;
}

}  // namespace sorrelby
