/*
 * Ties one callback connection and one count on a cell to the life of a handle; a move hands both
 * over and leaves the source empty.
 */
#include "state/watch.h"

namespace sorrelby::state {

Watch::Watch(Cell* cell, QObject* context, std::function<void()> onChange) : cell_(cell) {
  if (!cell) return;
  if (onChange) connection_ = QObject::connect(cell, &Cell::changed, context ? context : cell, std::move(onChange));
  // Counted after connecting, so changes emitted by a build that firstListener starts already
  // reach the callback.
  cell->addListener();
}

Watch::Watch(Watch&& other) noexcept : cell_(other.cell_), connection_(other.connection_) {
  other.cell_.clear();
  other.connection_ = {};
}

Watch& Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    reset();
    cell_ = other.cell_;
    connection_ = other.connection_;
    other.cell_.clear();
    other.connection_ = {};
  }
  return *this;
}

Watch::~Watch() { reset(); }

void Watch::reset() {
  QObject::disconnect(connection_);
  connection_ = {};
  if (Cell* cell = cell_.data()) {
    // Cleared before the count drops, so a slot of unwatched() that resets this watch again finds
    // nothing to release twice.
    cell_.clear();
    cell->removeListener();
  }
}

}  // namespace sorrelby::state
