#pragma once
// A cell whose value comes from an asynchronous build (normally one call to the server).
// Invalidation marks it stale: a watched cell builds again at once, an unwatched one only
// when it is next read or watched. Answers of superseded builds are dropped.
// Two kinds of inputs invalidate it:
//  - `reads(source)`: a standing input declared once, normally a revision of the server data
//    the cell shows (service/revisions.h). This is how server-data cells learn of edits.
//  - `Build::watch(cell)`: an input of one build (a query text, a scope), dropped at the next
//    build.
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "state/async_value.h"
#include "state/cell.h"
#include "state/watch.h"

namespace sorrelby::state {

template <class T>
class AsyncCell : public Cell {
 public:
  class Build {
   public:
    Build(AsyncCell* cell, quint64 generation) : cell_(cell), generation_(generation) {}
    bool current() const { return cell_ && cell_->generation_ == generation_; }
    void resolve(T value) {
      if (current()) cell_->store(AsyncValue<T>::withData(std::move(value)));
    }
    void fail(QString error) {
      if (current()) cell_->store(AsyncValue<T>::withError(std::move(error)));
    }
    // Rebuild this cell whenever `dependency` changes (until the next build).
    void watch(Cell* dependency) {
      if (!current() || !dependency) return;
      AsyncCell* self = cell_.data();
      self->dependencies_.emplace_back(dependency, self, [self] { self->invalidate(); });
    }
    QObject* context() const { return cell_.data(); }

   private:
    QPointer<AsyncCell> cell_;
    quint64 generation_;
  };
  using Builder = std::function<void(std::shared_ptr<Build>)>;

  explicit AsyncCell(Builder builder, QObject* parent = nullptr) : Cell(parent), builder_(std::move(builder)) {}

  // Declares a standing input: every change of `source` invalidates this cell.
  void reads(Cell* source) {
    if (source) QObject::connect(source, &Cell::changed, this, [this] { invalidate(); });
  }

  // Reads the value, building first when stale.
  const AsyncValue<T>& value() {
    if (stale_) rebuild();
    return value_;
  }
  // Reads the value as it is, never starting a build.
  const AsyncValue<T>& peek() const { return value_; }
  bool isStale() const { return stale_; }

  void invalidate() {
    stale_ = true;
    if (listenerCount() > 0) rebuild();
  }

  // Replaces the value directly, for edits that mirror what the server was told.
  void setData(T data) {
    ++generation_;
    stale_ = false;
    dependencies_.clear();
    store(AsyncValue<T>::withData(std::move(data)));
  }

 protected:
  void firstListener() override {
    if (stale_) rebuild();
  }
  void setBuilder(Builder builder) { builder_ = std::move(builder); }

 private:
  void store(AsyncValue<T> v) {
    value_ = std::move(v);
    emit changed();
  }

  void rebuild() {
    stale_ = false;
    ++generation_;
    dependencies_.clear();
    AsyncValue<T> loading;
    if (value_.hasData() || value_.hasPrevious) {
      loading.data = value_.data;
      loading.hasPrevious = true;
    }
    value_ = std::move(loading);
    emit changed();
    auto build = std::make_shared<Build>(this, generation_);
    if (builder_) builder_(build);
  }

  Builder builder_;
  AsyncValue<T> value_;
  bool stale_ = true;
  quint64 generation_ = 0;
  std::vector<Watch> dependencies_;
};

}  // namespace sorrelby::state
