#include "jobs/job.h"

namespace sorrelby::jobs {

Error Job(v1::JobType job, const v1::Scope*, const std::string&, Store&) {
  const std::string& name = v1::JobType_Name(job);
  if (name.empty()) return Errorf("invalid action %d", static_cast<int>(job));
  return Errorf("invalid action %s", name.c_str());
}

}  // namespace sorrelby::jobs
