#pragma once
// One line of progress on a terminal, redrawn in place while a job runs:
//   checksum [#########...........]  45%  1,204/2,680 items  1.2 GB/2.6 GB  reading files
// It draws only when enabled (standard error is a terminal and the user did not turn it off);
// piped output never sees it.
#include <cstdint>
#include <optional>
#include <string>

namespace sorrelby::cli {

struct ProgressState {
  std::optional<int64_t> itemsDone, itemsTotal, bytesDone, bytesTotal;
  std::string activity;
};

// The line for `label` and `state`, at most `width` columns; `tick` turns the spinner shown when
// no total is known.
std::string ProgressLine(const std::string& label, const ProgressState& state, int width, int tick);

// 1234567 as "1,234,567".
std::string Grouped(int64_t n);

class ProgressBar {
 public:
  ProgressBar(bool enabled, int fd);
  bool enabled() const { return enabled_; }
  void Show(const std::string& label, const ProgressState& state);
  // Removes the line so that the next output starts on a clean line.
  void Clear();

 private:
  int Width() const;
  bool enabled_;
  int fd_;
  bool shown_ = false;
  int tick_ = 0;
};

}  // namespace sorrelby::cli
