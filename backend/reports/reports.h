#pragma once
// Feature counters behind the prepared reports: report name -> value -> count.
#include <cstdint>
#include <map>
#include <string>

namespace sorrelby {

class Reports {
 public:
  using Values = std::map<std::string, int32_t>;

  // Adds `n` to the value's count, creating the report and the value as needed.
  void Inc(const std::string& report, const std::string& value, int32_t n = 1);
  // Takes `n` off; a count that would fall to 0 or below is removed. Unknown reports are ignored.
  void Dec(const std::string& report, const std::string& value, int32_t n = 1);

  const std::map<std::string, Values>& data() const { return data_; }
  std::map<std::string, Values>& data() { return data_; }
  bool empty() const { return data_.empty(); }
  void clear() { data_.clear(); }

 private:
  std::map<std::string, Values> data_;
};

}  // namespace sorrelby
