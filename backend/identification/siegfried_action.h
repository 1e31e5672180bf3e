#pragma once
// Format identification against the PRONOM signatures, written as a
// sorrelby:"format_identification" tree.
#include <memory>
#include <string>

#include "actions/action.h"
#include "identify/engine.h"

namespace sorrelby::jobs {

inline constexpr const char* kSignatureDetails =
    "DROID_SignatureFile_V122.xml; container-signature-20260119.xml";
inline constexpr const char* kIdentifierVersion = "1.11.4";

class SiegfriedAction final : public ParallelAction {
 public:
  explicit SiegfriedAction(std::shared_ptr<const identify::Engine> engine);
  // Loads the bundled signatures once for the job.
  static Result<std::unique_ptr<SiegfriedAction>> Load();

  Meta Schema() override;
  Result<PendingWrite> Prepare(const Record& rec, Store& store, int32_t id) override;
  std::string RecordFailureLabel() const override { return "format identification"; }

 private:
  std::shared_ptr<const identify::Engine> Sf;
};

}  // namespace sorrelby::jobs
