#pragma once
// Counts many contributions at once (a workspace of a million records being opened) and hands
// them to a Reports in one go. Counting into Reports directly inserts each new value into a
// tree at a random place (every checksum is a new value); here values go into hash tables,
// and are then moved into the Reports' maps in key order, each landing at its map's end.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reports/reports.h"

namespace sorrelby {

class ReportTally {
 public:
  void Inc(const std::string& report, const std::string& value, int32_t n = 1);
  // Adds everything counted to `into` and empties the tally.
  void MoveInto(Reports& into);

 private:
  // Reports are few: a list looked through beats hashing their names.
  std::vector<std::pair<std::string, std::unordered_map<std::string, int32_t>>> reports_;
};

}  // namespace sorrelby
