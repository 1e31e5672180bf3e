/*
 * Converts the scan settings between the configuration struct and the protobuf message; Apply lays
 * a partial message over existing settings, so absent fields keep their value.
 */
#include "virusscan/settings_message.h"

namespace sorrelby::virusscan {

v1::VirusScanSettings ToMessage(const config::VirusScanSettings& s) {
  v1::VirusScanSettings m;
  m.set_database(s.Database);
  m.set_max_file_size(s.MaxFileSize);
  m.set_max_scan_size(s.MaxScanSize);
  m.set_max_recursion(s.MaxRecursion);
  m.set_max_scan_time(s.MaxScanTime);
  return m;
}

config::VirusScanSettings Apply(config::VirusScanSettings s, const v1::VirusScanSettings& m) {
  if (m.has_database() && !m.database().empty()) s.Database = m.database();
  auto limit = [](bool has, int64_t v, int64_t& field) {
    // Zero passes and is stored, while a negative value leaves the field alone: -3 sent over a
    // recursion limit of 17 keeps 17.
    if (has && v >= 0) field = v;
  };
  limit(m.has_max_file_size(), m.max_file_size(), s.MaxFileSize);
  limit(m.has_max_scan_size(), m.max_scan_size(), s.MaxScanSize);
  limit(m.has_max_recursion(), m.max_recursion(), s.MaxRecursion);
  limit(m.has_max_scan_time(), m.max_scan_time(), s.MaxScanTime);
  return s;
}

}  // namespace sorrelby::virusscan
