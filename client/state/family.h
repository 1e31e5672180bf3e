#pragma once
// Cells keyed by a value (one per record id, one per definition kind). With auto-dispose a
// cell is dropped as soon as nobody watches it, and the next `get` makes a fresh one.
#include <QTimer>
#include <functional>
#include <map>

#include "state/cell.h"

namespace sorrelby::state {

template <class Key, class C>
class Family {
 public:
  using Factory = std::function<C*(const Key&)>;
  Family(Factory factory, bool autoDispose) : factory_(std::move(factory)), autoDispose_(autoDispose) {}
  ~Family() {
    for (auto& [key, cell] : cells_) delete cell;
  }
  Family(const Family&) = delete;
  Family& operator=(const Family&) = delete;

  // The cell for `key`, made when missing. An auto-disposed cell that is not watched by the
  // time the event loop runs again is dropped.
  C* get(const Key& key) {
    auto it = cells_.find(key);
    if (it != cells_.end()) return it->second;
    C* cell = factory_(key);
    cells_.emplace(key, cell);
    if (autoDispose_) {
      QObject::connect(cell, &Cell::unwatched, cell, [this, key] { scheduleDispose(key); });
      scheduleDispose(key);
    }
    return cell;
  }
  // The cell for `key` if one exists; never makes one.
  C* find(const Key& key) const {
    auto it = cells_.find(key);
    return it == cells_.end() ? nullptr : it->second;
  }
  template <class F>
  void forEach(F&& f) {
    for (auto& [key, cell] : cells_) f(key, cell);
  }
  std::size_t size() const { return cells_.size(); }

 private:
  void scheduleDispose(const Key& key) {
    C* cell = find(key);
    if (!cell) return;
    QTimer::singleShot(0, cell, [this, key] {
      auto it = cells_.find(key);
      if (it == cells_.end() || it->second->listenerCount() > 0) return;
      C* doomed = it->second;
      cells_.erase(it);
      doomed->deleteLater();
    });
  }

  Factory factory_;
  bool autoDispose_;
  std::map<Key, C*> cells_;
};

}  // namespace sorrelby::state
