#pragma once
// A cell holding a plain value that screens set and watch. Invalidation returns it to its
// initial value (a selection becomes empty, a query becomes none).
#include <utility>

#include "state/cell.h"

namespace sorrelby::state {

template <class T>
class StateCell : public Cell {
 public:
  explicit StateCell(T initial = T{}, QObject* parent = nullptr)
      : Cell(parent), initial_(initial), value_(std::move(initial)) {}

  const T& value() const { return value_; }

  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    emit changed();
  }

  template <class F>
  void update(F&& edit) {
    T copy = value_;
    edit(copy);
    set(std::move(copy));
  }

  void invalidate() { set(initial_); }

 private:
  T initial_;
  T value_;
};

}  // namespace sorrelby::state
