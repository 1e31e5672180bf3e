#pragma once
#include <QString>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::tasks {

// Name of the format-identification engine, as the menus and task rows show it.
inline constexpr const char* kIdentificationEngine = "siegfried";

// The text a task row shows for a job type. `payload` is the job's payload where it says what
// the job works on (the import or mapping's name, the bag's path); empty for the others.
QString description(::sorrelby::v1::JobType type, const QString& payload = {});

}  // namespace sorrelby::tasks
