#include "memstore/sort_key.h"

namespace sorrelby {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int CompareNatural(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Leading zeros carry no value; then the longer run is the larger number.
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c;
      // Equal numbers: fewer leading zeros first, so that distinct texts never tie.
      if (si - i != sj - j) return si - i < sj - j ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const auto x = static_cast<unsigned char>(fold(a[i])), y = static_cast<unsigned char>(fold(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  const bool aLeft = i < a.size(), bLeft = j < b.size();
  if (aLeft != bLeft) return aLeft ? 1 : -1;
  // Same but for case: byte order, so that the order is total.
  return a.compare(b);
}

}  // namespace sorrelby
