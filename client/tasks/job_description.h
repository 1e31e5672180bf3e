#pragma once
#include <QString>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::tasks {

// Name of the format-identification engine, as the menus and task rows show it.
inline constexpr const char* kIdentificationEngine = "siegfried";

// The text a task row shows for a job type.
QString description(::sorrelby::v1::JobType type);

}  // namespace sorrelby::tasks
