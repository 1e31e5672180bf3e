#pragma once
// The value of a cell that fetches: still loading, data, or the error of the fetch. While a
// refetch is loading the previous data stays readable, so views can keep it on screen.
#include <QString>
#include <utility>

namespace sorrelby::state {

template <class T>
struct AsyncValue {
  enum class State { Loading, Data, Error };
  State state = State::Loading;
  T data{};
  bool hasPrevious = false;  // data holds the previous answer while loading again
  QString error;

  bool isLoading() const { return state == State::Loading; }
  bool hasData() const { return state == State::Data; }
  bool hasError() const { return state == State::Error; }

  static AsyncValue withData(T value) {
    AsyncValue v;
    v.state = State::Data;
    v.data = std::move(value);
    return v;
  }
  static AsyncValue withError(QString text) {
    AsyncValue v;
    v.state = State::Error;
    v.error = std::move(text);
    return v;
  }
};

}  // namespace sorrelby::state
