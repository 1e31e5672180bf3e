#pragma once
// Log lines go to standard error as "YYYY/MM/DD HH:MM:SS message" in local time.
#include <string>

namespace sorrelby {

std::string Sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Logs and ends the program with status 1.
[[noreturn]] void Fatalf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sorrelby
