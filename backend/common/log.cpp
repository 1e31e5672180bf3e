/*
 * Formats printf-style text and returns it, wraps it in an Error or writes it to standard error as
 * a stamped line. The variadic functions share one formatter, and log lines share one mutex, so
 * that lines from different threads do not mix.
 */
#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/error.h"

namespace sorrelby {
namespace {

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  // Measuring uses up a va_list, so it works on a copy and leaves ap fresh for the writing pass.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A formatting failure (negative) and an empty result both give an empty string.
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  // The extra byte is the terminator, which lands on the string's own.
  std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
}

void writeLine(const std::string& msg) {
  static std::mutex mu;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::lock_guard lock(mu);
  std::string line = std::string(stamp) + " " + msg;
  // A message that brings its own newline does not get a second one.
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string Sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

std::string ErrnoText(int e) {
  std::string s = std::strerror(e);
  // Lower-case the first letter unless it starts an acronym.
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

Error Errorf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return Error(std::move(s));
}

void Logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  writeLine(s);
}

void Fatalf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  writeLine(s);
  std::exit(1);
}

}  // namespace sorrelby
