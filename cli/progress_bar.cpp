/*
 * Builds a one-line progress text and redraws it in place on a terminal. ProgressLine and Grouped
 * work on their arguments alone, while ProgressBar adds the terminal's width, the spinner's tick
 * and the escape codes. Show marks the line as drawn, and Clear erases it only if that mark is
 * set.
 */
#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "reports/readable_size.h"

namespace sorrelby::cli {

std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: for 1234567 at i = 1 (6 left)
    // and i = 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string ProgressLine(const std::string& label, const ProgressState& state, int width, int tick) {
  std::string line = label + " ";
  // A total of zero counts as unknown, which also keeps the division below from dividing by zero.
  const bool itemsKnown = state.itemsDone && state.itemsTotal && *state.itemsTotal > 0;
  const bool bytesKnown = state.bytesDone && state.bytesTotal && *state.bytesTotal > 0;
  if (itemsKnown || bytesKnown) {
    // Bytes say more about the time left than items when both are known.
    const double fraction = std::clamp(
        bytesKnown ? double(*state.bytesDone) / double(*state.bytesTotal)
                   : double(*state.itemsDone) / double(*state.itemsTotal),
        0.0, 1.0);
    constexpr int kBar = 20;
    // Rounded down, so the bar is full only when the fraction reaches 1.
    const int filled = static_cast<int>(fraction * kBar);
    line += "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] ";
    std::string percent = std::to_string(static_cast<int>(fraction * 100)) + "%";
    // Padded to the four characters of "100%", so that the text after it does not shift.
    line += std::string(percent.size() < 4 ? 4 - percent.size() : 0, ' ') + percent;
  } else {
    static constexpr char kSpinner[] = {'|', '/', '-', '\\'};
    line += kSpinner[tick % 4];
  }
  if (state.itemsDone) {
    line += "  " + Grouped(*state.itemsDone);
    if (state.itemsTotal) line += "/" + Grouped(*state.itemsTotal);
    line += " items";
  }
  if (state.bytesDone) {
    line += "  " + ReadableSize(*state.bytesDone);
    if (state.bytesTotal) line += "/" + ReadableSize(*state.bytesTotal);
  }
  if (!state.activity.empty()) line += "  " + state.activity;
  if (width > 0 && static_cast<int>(line.size()) > width) line.resize(width);
  return line;
}

ProgressBar::ProgressBar(bool enabled, int fd) : enabled_(enabled), fd_(fd) {}

int ProgressBar::Width() const {
  winsize ws{};
  // One column stays free so that the cursor does not wrap to the next row, where a carriage
  // return could no longer reach the line's start.
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col - 1;
  return 79;
}

void ProgressBar::Show(const std::string& label, const ProgressState& state) {
  if (!enabled_) return;
  // Carriage return, the line, then clear what an earlier, longer line left behind.
  const std::string out = "\r" + ProgressLine(label, state, Width(), tick_++) + "\x1b[K";
  [[maybe_unused]] ssize_t n = ::write(fd_, out.data(), out.size());
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!enabled_ || !shown_) return;
  static constexpr char kClear[] = "\r\x1b[K";
  // The -1 leaves out the string's ending zero byte.
  [[maybe_unused]] ssize_t n = ::write(fd_, kClear, sizeof kClear - 1);
  shown_ = false;
}

}  // namespace sorrelby::cli
