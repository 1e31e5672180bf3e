#pragma once
// OPEX metadata sidecars: "<name>.opex" beside every record of the output tree, carrying the
// record's OPEX title and description.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packaging/output_jobs_contents.h"
#include "store/store.h"

namespace sorrelby::jobs {

// The metadata namespace of the sidecar fields.
inline constexpr std::string_view opexNS = "OPEX";
// The XML namespace of OPEX 1.0 metadata documents.
inline constexpr std::string_view opexXMLNS = "http://www.openpreservationexchange.org/opex/v1.0";

// Text as XML character data: & < > " ' as entities, tab, LF and CR as character
// references, and characters XML does not allow (or bytes that are not UTF-8) as U+FFFD;
// sidecars refuse such texts before they get here (see opexReader::Check).
std::string escapeXMLText(std::string_view text);
// The sidecar document for a title and a description (no declaration, no final line feed).
std::string opexDocument(std::string_view title, std::string_view description);

struct OpexPlan {
  std::vector<int32_t> ids;      // described records, in walk order
  std::vector<int32_t> parents;  // their parents in the output graph
  std::vector<std::string> names;  // output name + ".opex"
};
// Every record of the output tree but the root, whatever its kind.
OpexPlan createOpexRecords(Store& store);

// The contents of one sidecar; the document is made from the described record's fields when
// it is first produced.
class opexReader final : public TextContents {
 public:
  explicit opexReader(int32_t described) : described_(described) {}

  std::string Activity() const override { return "writing OPEX sidecars"; }
  Error Check(Store& store, int32_t id) override;

 protected:
  Result<std::string> Produce(Store& store, int32_t id, JobProgress& progress) override;

 private:
  int32_t described_;
};

}  // namespace sorrelby::jobs
