/*
 * Loads one engine, runs a ScanAction over the records in scope and turns its counts into the
 * progress summary; an engine that fails to load ends the job before the store is used.
 */
#include "virusscan/scan_job.h"

#include "common/log.h"
#include "config/config.h"
#include "actions/record_failures.h"
#include "actions/run_action.h"
#include "virusscan/scan_action.h"

namespace sorrelby::virusscan {

Error VirusScan(Store& store, const v1::Scope* scope, const std::string& database,
                JobProgress& progress) {
  config::VirusScanSettings settings = config::GetVirusScanSettings();
  if (!database.empty()) settings.Database = database;
  progress.SetActivity("loading the virus signatures");
  Result<std::shared_ptr<const Engine>> engine = Engine::Load(settings);
  if (!engine) return engine.err;
  progress.SetActivity("scanning for viruses");
  ScanAction action(engine.value, &progress);
  Error err = jobs::RunAction(action, scope, store, progress);
  // Runs even when RunAction returned an error, as do the summary lines below: one unreadable file
  // does not hide the results of the rest.
  if (!action.Removed().empty()) store.Decrement(action.Removed());
  auto files = [](int64_t n) {
    return jobs::GroupedNumber(n) + (n == 1 ? " file" : " files");
  };
  // One infected and two unscanned files give "1 file infected; 2 files not scanned".
  std::string summary = action.Infected() == 0 ? std::string("no infected files found")
                                               : files(action.Infected()) + " infected";
  if (action.NotScanned() > 0) summary += "; " + files(action.NotScanned()) + " not scanned";
  progress.SetSummary(summary);
  return err;
}

}  // namespace sorrelby::virusscan
