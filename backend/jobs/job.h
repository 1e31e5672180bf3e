#pragma once
// Runs one background job over a scope to its end.
#include <string>

#include "common/error.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby::jobs {

// `scope` may be null. Returns the job's error, if any.
Error Job(v1::JobType job, const v1::Scope* scope, const std::string& payload, Store& store);

}  // namespace sorrelby::jobs
