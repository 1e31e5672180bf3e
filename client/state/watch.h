#pragma once
// A watch on a cell: while it lives, the cell counts one more watcher and the callback runs on
// every change, in the context object's thread. Dropping the handle ends the watch.
#include <QMetaObject>
#include <QPointer>
#include <functional>

#include "state/cell.h"

namespace sorrelby::state {

class Watch {
 public:
  Watch() = default;
  Watch(Cell* cell, QObject* context, std::function<void()> onChange);
  Watch(Watch&& other) noexcept;
  Watch& operator=(Watch&& other) noexcept;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch();

  void reset();
  bool active() const { return !cell_.isNull(); }

 private:
  QPointer<Cell> cell_;
  QMetaObject::Connection connection_;
};

}  // namespace sorrelby::state
