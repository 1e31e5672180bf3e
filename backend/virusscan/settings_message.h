#pragma once
// The virus scan settings as the wire carries them (GetVirusScanSettings, SetVirusScanSettings).
#include "config/config_file.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::virusscan {

v1::VirusScanSettings ToMessage(const config::VirusScanSettings& s);
// `s` with the fields the message sets; an empty folder or a negative limit is left out, as
// in the configuration file.
config::VirusScanSettings Apply(config::VirusScanSettings s, const v1::VirusScanSettings& m);

}  // namespace sorrelby::virusscan
