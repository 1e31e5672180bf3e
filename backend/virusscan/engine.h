#pragma once
// The virus scanner: libclamav's engine with one signature database, loaded and compiled once
// and then only read, so that every thread of a job scans with the same engine (one engine per
// job, never one per thread).
//
// A scan never says "clean" for bytes it did not look at: a file over the size limit, a scan
// cut short by a limit (time, archive depth, bytes inside an archive) or refused by the engine
// comes back as NotScanned with the reason. Load fails with one sentence that says what to do
// when the folder holds no database or a damaged one.
//
// Scan* may be called from any number of threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "config/config_file.h"

struct cl_engine;

namespace sorrelby::virusscan {

enum class Outcome { Clean, Infected, NotScanned };

// The words written into records and counted in the report: "clean", "infected", "not scanned".
const char* OutcomeText(Outcome o);

struct Verdict {
  Outcome outcome = Outcome::NotScanned;
  std::string signature;  // Infected: the signature's name
  std::string reason;     // NotScanned: why
};

// Asked between the parts of one file (an archive's members) whether to give up; a scan given
// up returns NotScanned "cancelled".
class CancelCheck {
 public:
  virtual ~CancelCheck() = default;
  virtual bool Cancelled() const = 0;
};

class Engine {
 public:
  // Loads every signature file in settings.Database and applies the limits.
  static Result<std::shared_ptr<const Engine>> Load(const config::VirusScanSettings& settings);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Scans an open file from its start; `name` is only a hint for the engine and messages.
  Verdict ScanFd(int fd, const std::string& name, const CancelCheck* cancel = nullptr) const;
  // Scans bytes held in memory (an archive entry read from its archive).
  Verdict ScanBytes(const void* data, size_t n, const std::string& name,
                    const CancelCheck* cancel = nullptr) const;

  // "libclamav 1.4.6".
  const std::string& EngineVersion() const { return engineVersion_; }
  // The database's version and date ("27127 of 2026-12-17"), or "unversioned, N signatures"
  // for a database of one's own.
  const std::string& DatabaseVersion() const { return databaseVersion_; }
  unsigned Signatures() const { return signatures_; }
  // Files larger than this are not scanned; 0 means no limit.
  int64_t MaxFileSize() const { return settings_.MaxFileSize; }
  // Why a file of `size` bytes is not scanned ("larger than the scan limit of 100 MB"), or
  // empty when it is scanned.
  std::string TooLarge(int64_t size) const;

 private:
  explicit Engine(const config::VirusScanSettings& s) : settings_(s) {}
  Verdict verdict(int rc, const char* virname, const CancelCheck* cancel) const;

  config::VirusScanSettings settings_;
  cl_engine* engine_ = nullptr;
  unsigned signatures_ = 0;
  std::string engineVersion_;
  std::string databaseVersion_;
};

}  // namespace sorrelby::virusscan
