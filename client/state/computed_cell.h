#pragma once
// A cell derived synchronously from other cells; it publishes only when the result changes.
#include <functional>
#include <initializer_list>

#include "state/cell.h"

namespace sorrelby::state {

template <class T>
class ComputedCell : public Cell {
 public:
  ComputedCell(std::initializer_list<Cell*> sources, std::function<T()> compute, QObject* parent = nullptr)
      : Cell(parent), compute_(std::move(compute)) {
    value_ = compute_();
    for (Cell* source : sources) QObject::connect(source, &Cell::changed, this, [this] { recompute(); });
  }
  const T& value() const { return value_; }

 private:
  void recompute() {
    T next = compute_();
    if (next == value_) return;
    value_ = std::move(next);
    emit changed();
  }
  std::function<T()> compute_;
  T value_{};
};

}  // namespace sorrelby::state
