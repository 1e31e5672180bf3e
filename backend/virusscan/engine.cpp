/*
 * Wraps libclamav so that one loaded signature database can serve many scans and each result comes
 * back as a plain verdict. Loading starts the library once per process, sets the limits, loads and
 * compiles the signatures, and then hands the engine out as const. Both kinds of scan refuse
 * oversized input first, run the library with the same options, and pass its return code through
 * one translation step. That step keeps "clean" for a complete look: the library reports an
 * exceeded limit as if it were a virus, and a cancelled scan can look clean, so both are turned
 * into "not scanned" with a reason.
 */
#include "virusscan/engine.h"

#include <clamav.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <mutex>

#include "common/log.h"
#include "reports/readable_size.h"

namespace sorrelby::virusscan {
namespace {

namespace fs = std::filesystem;

// The library's own messages go to standard error unless told otherwise; ours say the same in
// the record and the job's outcome.
void quiet(enum cl_msg, const char*, const char*, void*) {}

// The result is kept in a static, so a failed start is not retried: later calls return the same
// error. Threads that arrive during the first call wait in call_once until rc is set.
Error initOnce() {
  static std::once_flag once;
  static cl_error_t rc = CL_SUCCESS;
  std::call_once(once, [] {
    // Set before cl_init so that messages from the start-up itself are silenced too.
    cl_set_clcb_msg(quiet);
    rc = cl_init(CL_INIT_DEFAULT);
  });
  if (rc != CL_SUCCESS) return Errorf("the virus scanner could not start: %s", cl_strerror(rc));
  return {};
}

// Called before each part of a file is scanned (the file, then each archive member): the place
// where a cancelled job stops a long scan.
cl_error_t preScan(int, const char*, void* context) {
  // The context is the CancelCheck pointer given to the scan, null when the caller passed none.
  // The library treats a part skipped with CL_BREAK as clean, which is why Engine::verdict asks
  // about cancellation again before it reads the return code.
  auto* cancel = static_cast<const CancelCheck*>(context);
  return cancel != nullptr && cancel->Cancelled() ? CL_BREAK : CL_CLEAN;
}

Error noDatabase(const std::string& dir) {
  return Errorf(
      "no virus signature database in %s: install Debian's clamav-freshclam package "
      "(apt install clamav-freshclam), which downloads the signatures and keeps them up to "
      "date, or choose another database folder in Settings",
      dir.c_str());
}

cl_scan_options scanOptions() {
  cl_scan_options o{};
  o.general = CL_SCAN_GENERAL_HEURISTICS;
  // All bits set turns on every file format parser, so members of archives and documents are
  // looked at too.
  o.parse = ~0u;
  // A limit that cut a scan short is reported by name instead of passing as clean.
  o.heuristic = CL_SCAN_HEURISTIC_EXCEEDS_MAX;
  return o;
}

// The part after the last dot picks the sentence. A name without a dot works as well: for the bare
// "MaxScanTime" that verdict passes, find_last_of gives npos, npos + 1 wraps to 0, and the whole
// name is kept.
std::string limitReason(const std::string& name, const config::VirusScanSettings& s) {
  // Heuristics.Limits.Exceeded.MaxFileSize, .MaxScanSize, .MaxRecursion, .MaxFiles, .MaxScanTime
  std::string which = name.substr(name.find_last_of('.') + 1);
  // The setting is in milliseconds: 1500 is shown as "1.5 s".
  if (which == "MaxScanTime")
    return Sprintf("the scan took longer than the limit of %g s", s.MaxScanTime / 1000.0);
  if (which == "MaxRecursion")
    return Sprintf("archives are nested deeper than the limit of %lld levels",
                   static_cast<long long>(s.MaxRecursion));
  if (which == "MaxScanSize")
    return "its contents are larger than the scan size limit of " + ReadableSize(s.MaxScanSize);
  if (which == "MaxFileSize")
    return "it holds a member larger than the file size limit of " + ReadableSize(s.MaxFileSize);
  // A limit this function has no sentence for still gets a reason, with the library's own word for
  // it.
  return "a scan limit was reached (" + which + ")";
}

}  // namespace

const char* OutcomeText(Outcome o) {
  switch (o) {
    case Outcome::Clean: return "clean";
    case Outcome::Infected: return "infected";
    case Outcome::NotScanned: return "not scanned";
  }
  return "not scanned";
}

// The steps depend on each other: signatures are loaded into a new engine, and it must be compiled
// before it can scan. Each early return drops the shared pointer, whose destructor frees the
// half-built engine.
Result<std::shared_ptr<const Engine>> Engine::Load(const config::VirusScanSettings& settings) {
  if (Error e = initOnce()) return e;
  const std::string& dir = settings.Database;
  std::error_code ec;
  // With an error code these calls return false instead of throwing. A missing folder stops here,
  // while one whose contents cannot be listed goes on to cl_load, which reports the failure.
  if (dir.empty() || !fs::is_directory(dir, ec) || fs::is_empty(dir, ec)) return noDatabase(dir);

  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<Engine> e(new Engine(settings));
  e->engine_ = cl_engine_new();
  if (e->engine_ == nullptr) return Error("the virus scanner could not start: out of memory");
  auto setNum = [&](cl_engine_field f, int64_t v) { cl_engine_set_num(e->engine_, f, v); };
  // 0 switches a limit off; the library's largest accepted values stand for "no limit".
  setNum(CL_ENGINE_MAX_FILESIZE, settings.MaxFileSize > 0 ? settings.MaxFileSize : int64_t{4000} << 20);
  // 4000 << 20 is 4,194,304,000 bytes, more than a 32-bit int holds, hence the int64_t.
  setNum(CL_ENGINE_MAX_SCANSIZE, settings.MaxScanSize > 0 ? settings.MaxScanSize : int64_t{4000} << 20);
  setNum(CL_ENGINE_MAX_RECURSION, settings.MaxRecursion > 0 ? settings.MaxRecursion : 255);
  setNum(CL_ENGINE_MAX_SCANTIME, settings.MaxScanTime > 0 ? settings.MaxScanTime : 0);

  cl_error_t rc = cl_load(dir.c_str(), e->engine_, &e->signatures_, CL_DB_STDOPT);
  if (rc != CL_SUCCESS) {
    return Errorf(
        "the virus signature database in %s could not be loaded (%s): run freshclam or "
        "reinstall clamav-freshclam to download it again, or remove the damaged file",
        dir.c_str(), cl_strerror(rc));
  }
  // The folder had files in it, but none of them gave a signature. An engine without signatures
  // would call everything clean.
  if (e->signatures_ == 0) return noDatabase(dir);
  if ((rc = cl_engine_compile(e->engine_)) != CL_SUCCESS) {
    return Errorf("the virus signature database in %s could not be prepared (%s)", dir.c_str(),
                  cl_strerror(rc));
  }
  // The callback belongs to the shared engine, but its context is passed with each scan, so scans
  // running side by side can have different cancel checks.
  cl_engine_set_clcb_pre_scan(e->engine_, preScan);

  e->engineVersion_ = std::string("libclamav ") + cl_retver();
  int err = 0;
  long long version = cl_engine_get_num(e->engine_, CL_ENGINE_DB_VERSION, &err);
  // A database without a version number is described by its signature count instead, as in
  // "unversioned, 1 signature".
  if (err == 0 && version > 0) {
    time_t when = static_cast<time_t>(cl_engine_get_num(e->engine_, CL_ENGINE_DB_TIME, &err));
    char day[16] = "";
    struct tm tm {};
    if (err == 0 && gmtime_r(&when, &tm) != nullptr) strftime(day, sizeof day, "%Y-%m-%d", &tm);
    e->databaseVersion_ = Sprintf("%lld of %s", version, day);
  } else {
    e->databaseVersion_ = Sprintf("unversioned, %u %s", e->signatures_,
                                  e->signatures_ == 1 ? "signature" : "signatures");
  }
  return std::shared_ptr<const Engine>(std::move(e));
}

Engine::~Engine() {
  if (engine_ != nullptr) cl_engine_free(engine_);
}

// A file of exactly the limit is still scanned: with a limit of 100, size 100 passes and 101 is
// refused.
std::string Engine::TooLarge(int64_t size) const {
  if (settings_.MaxFileSize <= 0 || size <= settings_.MaxFileSize) return {};
  return "larger than the file size limit of " + ReadableSize(settings_.MaxFileSize);
}

Verdict Engine::verdict(int rc, const char* virname, const CancelCheck* cancel) const {
  Verdict v;
  // Must come before the switch, since a scan stopped by preScan may return CL_CLEAN. A scan that
  // finished just before the cancel is given up as well.
  if (cancel != nullptr && cancel->Cancelled()) {
    v.reason = "cancelled";
    return v;
  }
  switch (rc) {
    case CL_CLEAN:
      v.outcome = Outcome::Clean;
      return v;
    case CL_VIRUS: {
      std::string name = virname != nullptr ? virname : "";
      // With CL_SCAN_HEURISTIC_EXCEEDS_MAX the library reports a reached limit as CL_VIRUS under a
      // name with this prefix. Without this test such a file would be recorded as infected.
      if (name.rfind("Heuristics.Limits.Exceeded", 0) == 0) {
        v.reason = limitReason(name, settings_);
        return v;
      }
      v.outcome = Outcome::Infected;
      v.signature = std::move(name);
      return v;
    }
    case CL_ETIMEOUT:
      v.reason = limitReason("MaxScanTime", settings_);
      return v;
    default:
      v.reason = std::string("the scanner stopped: ") + cl_strerror(static_cast<cl_error_t>(rc));
      return v;
  }
}

Verdict Engine::ScanFd(int fd, const std::string& name, const CancelCheck* cancel) const {
  struct stat st {};
  // If fstat fails the scan goes ahead, still under the size limit that Load set in the engine.
  if (fstat(fd, &st) == 0) {
    if (std::string why = TooLarge(st.st_size); !why.empty()) return {Outcome::NotScanned, {}, why};
  }
  const char* virname = nullptr;
  unsigned long scanned = 0;
  cl_scan_options o = scanOptions();
  cl_error_t rc = cl_scandesc_callback(fd, name.c_str(), &virname, &scanned, engine_, &o,
                                       const_cast<CancelCheck*>(cancel));
  return verdict(rc, virname, cancel);
}

Verdict Engine::ScanBytes(const void* data, size_t n, const std::string& name,
                          const CancelCheck* cancel) const {
  if (std::string why = TooLarge(static_cast<int64_t>(n)); !why.empty())
    return {Outcome::NotScanned, {}, why};
  cl_fmap_t* map = cl_fmap_open_memory(data, n);
  if (map == nullptr) return {Outcome::NotScanned, {}, "the scanner stopped: out of memory"};
  const char* virname = nullptr;
  unsigned long scanned = 0;
  cl_scan_options o = scanOptions();
  cl_error_t rc = cl_scanmap_callback(map, name.c_str(), &virname, &scanned, engine_, &o,
                                      const_cast<CancelCheck*>(cancel));
  Verdict v = verdict(rc, virname, cancel);
  // Closed only after the verdict is built. The map refers to the caller's bytes, which must stay
  // in place until here.
  cl_fmap_close(map);
  return v;
}

}  // namespace sorrelby::virusscan
