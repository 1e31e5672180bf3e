#pragma once
// The PRONOM format-identification engine. Load it once per job; Identify is const and keeps
// no state between calls, so one engine may serve one thread, and several engines may be loaded
// and used at the same time.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "identify/byte_source.h"
#include "identify/identification.h"
#include "identify/signature_set.h"

namespace sorrelby::identify {

class Engine;

// An engine, or the reason it could not be loaded (engine is then null).
struct EngineResult {
  std::shared_ptr<const Engine> engine;
  std::string error;
  explicit operator bool() const { return engine != nullptr; }
};

class Engine {
 public:
  // The signature set built into the program (PRONOM signature file V122 with the container
  // signatures of 2026-01-19 and the format classes).
  static EngineResult LoadBundled();
  // Reads DROID_SignatureFile_*.xml, container-signature-*.xml and format-classes.tsv from dir.
  static EngineResult LoadFrom(const std::string& dir);
  // From the three file texts; the names are only used by SignatureDetails().
  static EngineResult LoadFromTexts(std::string_view droidXml, std::string_view containerXml,
                                    std::string_view classesTsv, std::string droidName = {},
                                    std::string containerName = {});

  // Identifies a stream; fileName (a path or a bare name) gives the extension hint. Always
  // returns at least one identification (id "UNKNOWN" when nothing matched).
  std::vector<Identification> Identify(std::string_view fileName, const ByteSource& source) const;

  // {"namespace","id","format","version","mime","class","basis","warning"}.
  const std::vector<std::string>& FieldNames() const;
  // The identifier's name, the first value of every identification: "pronom".
  static constexpr const char* kIdentifierName = "pronom";
  // The signature files in use, e.g. "DROID_SignatureFile_V122.xml; container-signature-20260119.xml".
  const std::string& SignatureDetails() const { return details_; }
  const SignatureSet& Signatures() const { return set_; }

 private:
  Engine() = default;
  Identification describe(int format) const;

  SignatureSet set_;
  std::string details_;
};

}  // namespace sorrelby::identify
