#pragma once
// Errors travel as values: an empty Error means success. Texts are shown to users unchanged.
#include <string>
#include <utility>

namespace sorrelby {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}

  // Returned by walk visitors to skip the current record's descendants.
  static Error SkipDir() {
    Error e;
    e.kind_ = Kind::Skip;
    e.text_ = "skipping recursion";
    return e;
  }

  explicit operator bool() const { return kind_ != Kind::None; }
  bool IsSkipDir() const { return kind_ == Kind::Skip; }
  const std::string& text() const { return text_; }

 private:
  enum class Kind { None, Skip, Text };
  Kind kind_ = Kind::None;
  std::string text_;
};

// A value or an error. `err` is empty when `value` is meaningful.
template <class T>
struct Result {
  T value{};
  Error err;

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  Result(Error e) : err(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  explicit operator bool() const { return !err; }
};

// The system's text for an errno value in the lower-case form of job error texts
// ("permission denied").
std::string ErrnoText(int e);

// printf-style error text, for messages filled with %s and %d.
Error Errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sorrelby
