#pragma once
// The Analysis page's server data: `featuresAvailableProvider` (the summary and the list of
// reports) and the `featuresProvider` family (one report's values and counts, one cell per
// report; at most one per report kind, kept for the run). Both read the revisions that change
// the reports and the summary, so a watched cell fetches again after such an edit and an
// unwatched one when it is next watched (and only then); the answers the server prepared are
// shown as they are, the client never walks records for them.
//
// Before anything was added (none of those revisions has moved) the available cell answers
// "no reports" without asking the server.
#include <memory>

#include "client/rpc_client.h"
#include "service/revisions.h"
#include "state/async_cell.h"
#include "state/family.h"

namespace sorrelby::analysis {

using AvailableCell = state::AsyncCell<::sorrelby::v1::PreparedFeatureAvailableResponse>;
using FeatureCountCell = state::AsyncCell<::sorrelby::v1::PreparedFeatureCountResponse>;

class FeatureCells {
 public:
  // `rpc` may be null (no server): every fetch then fails.
  FeatureCells(client::RpcClient* rpc, service::Revisions& revisions);
  FeatureCells(const FeatureCells&) = delete;
  FeatureCells& operator=(const FeatureCells&) = delete;

  AvailableCell* featuresAvailableProvider() { return available_.get(); }
  FeatureCountCell* featuresProvider(::sorrelby::v1::ReportType report) { return counts_.get(report); }

 private:
  client::RpcClient* rpc_;
  service::Revisions& revisions_;
  std::unique_ptr<AvailableCell> available_;
  state::Family<int, FeatureCountCell> counts_;
};

}  // namespace sorrelby::analysis
