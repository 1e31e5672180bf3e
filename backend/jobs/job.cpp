/*
 * Maps a job type to the code that runs it and hands back that job's Error. Jobs with a function
 * of their own, such as Import or Bagit, are called directly, while UUIDs, checksums and format
 * identification build an action object and pass it to RunAction with the scope. Import and
 * Mapping are not given the progress object.
 */
#include "jobs/job.h"

#include <memory>

#include "actions/run_action.h"
#include "commit/commit.h"
#include "hashing/hash_action.h"
#include "identification/siegfried_action.h"
#include "identifiers/uuid_action.h"
#include "import/import.h"
#include "import/mapping.h"
#include "packaging/output_jobs.h"
#include "store/graph_edits.h"
#include "unarchive/unarchive.h"
#include "verify/bag_validate.h"
#include "verify/fixity.h"
#include "virusscan/scan_job.h"

namespace sorrelby::jobs {
namespace {

// JobType_Name returns an empty string for a number outside the enum, so the number itself is
// printed then. A known value that is no job here gives its name, as in "invalid action
// JOB_TYPE_ADD_CONTENT".
Error invalidAction(v1::JobType job) {
  const std::string& name = v1::JobType_Name(job);
  if (name.empty()) return Errorf("invalid action %d", static_cast<int>(job));
  return Errorf("invalid action %s", name.c_str());
}

}  // namespace

// The progress object is local and dropped on return, so the caller can neither watch nor cancel
// the job through it.
Error Job(v1::JobType job, const v1::Scope* scope, const std::string& payload, Store& store) {
  JobProgress progress;
  return Job(job, scope, payload, store, progress);
}

Error Job(v1::JobType job, const v1::Scope* scope, const std::string& payload, Store& store,
          JobProgress& progress) {
  switch (job) {
    case v1::JOB_TYPE_COMMIT:
      // The payload must be exactly "overwrite" to turn the option on; an empty one or "Overwrite"
      // leaves it off.
      return CommitJob(store, progress, CommitOptions{payload == "overwrite"});
    case v1::JOB_TYPE_IMPORT:
      return Import(store, scope, payload);
    case v1::JOB_TYPE_MAPPING:
      return Mapping(store, scope, payload);
    case v1::JOB_TYPE_TABLE_OUTPUT:
      return TableOutput(store, payload, progress);
    case v1::JOB_TYPE_BAGIT:
      return Bagit(store, progress);
    case v1::JOB_TYPE_OPEX:
      return Opex(store, progress);
    case v1::JOB_TYPE_UNARCHIVE:
      return Unarchive(store, Ids(store, scope), progress);
    // The braces are needed: without them the later case labels would jump past the initialization
    // of `action`, which C++ rejects.
    case v1::JOB_TYPE_UUID4: {
      UUIDAction action("v4");
      return RunAction(action, scope, store, progress);
    }
    case v1::JOB_TYPE_UUID6: {
      UUIDAction action("v6");
      return RunAction(action, scope, store, progress);
    }
    case v1::JOB_TYPE_UUID7: {
      UUIDAction action("v7");
      return RunAction(action, scope, store, progress);
    }
    case v1::JOB_TYPE_SHA256:
    case v1::JOB_TYPE_SHA512:
    case v1::JOB_TYPE_SHA1:
    case v1::JOB_TYPE_MD5:
    case v1::JOB_TYPE_CRC:
    case v1::JOB_TYPE_BLAKE256:
    case v1::JOB_TYPE_BLAKE512:
    case v1::JOB_TYPE_XX64: {
      std::unique_ptr<HashAction> action = hashAction(job);
      // A null action means there is no implementation for this type; the check must come before
      // the dereferences below.
      if (!action) return Errorf("checksum %s is not available", v1::JobType_Name(job).c_str());
      action->SetProgress(&progress);
      return RunAction(*action, scope, store, progress);
    }
    case v1::JOB_TYPE_BAG_VALIDATE:
      // Works from the payload alone; neither the store nor the scope is passed on.
      return BagValidate(payload, progress);
    case v1::JOB_TYPE_FIXITY:
      return Fixity(store, scope, progress);
    case v1::JOB_TYPE_VIRUS_SCAN:
      return virusscan::VirusScan(store, scope, payload, progress);
    case v1::JOB_TYPE_SIEGFRIED: {
      Result<std::unique_ptr<SiegfriedAction>> action = SiegfriedAction::Load();
      if (!action) return action.err;
      return RunAction(*action.value, scope, store, progress);
    }
    default:
      return invalidAction(job);
  }
}

}  // namespace sorrelby::jobs
