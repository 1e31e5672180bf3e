#include "analysis/feature_cells.h"

#include "analysis/feature_data.h"

namespace sorrelby::analysis {

namespace pb = ::sorrelby::v1;
using client::Reply;
using service::Rev;

namespace {

QString errorText(const grpc::Status& status) { return QString::fromStdString(status.error_message()); }

// Edits that change the reports (records added or removed, metadata written by jobs) or the
// summary's totals (records linked into the output tree). The counts follow the same
// revisions as the summary, so that the charts and the digest always come from one state
// (a commit that empties the output tree refetches both).
constexpr Rev kAvailableReads[] = {Rev::InputGraph, Rev::OutputGraph, Rev::Metadata};
constexpr Rev kCountReads[] = {Rev::InputGraph, Rev::OutputGraph, Rev::Metadata};

}  // namespace

FeatureCells::FeatureCells(client::RpcClient* rpc, service::Revisions& revisions)
    : rpc_(rpc),
      revisions_(revisions),
      counts_(
          [this](const int& report) {
            auto* cell = new FeatureCountCell([this, report](std::shared_ptr<FeatureCountCell::Build> build) {
              if (!rpc_) return build->fail(QStringLiteral("not connected"));
              pb::PreparedFeatureCountRequest request;
              request.set_report(pb::ReportType(report));
              if (report == pb::REPORT_TYPE_DUPLICATES) request.set_paths_per_group(kPathsPerGroup);
              rpc_->call<pb::PreparedFeatureCountRequest, pb::PreparedFeatureCountResponse>(
                  &pb::SorrelbyService::Stub::async::PreparedFeatureCount, request, build->context(),
                  [build](Reply<pb::PreparedFeatureCountResponse> reply) {
                    if (!reply.ok()) return build->fail(errorText(reply.status));
                    build->resolve(std::move(reply.response));
                  });
            });
            for (Rev r : kCountReads) cell->reads(revisions_.cell(r));
            return cell;
          },
          // Kept while unwatched: a report whose revisions did not move is not asked for again
          // when the page comes back, and its figures stay on screen while a refetch runs.
          false) {
  available_ = std::make_unique<AvailableCell>([this](std::shared_ptr<AvailableCell::Build> build) {
    bool untouched = true;
    for (Rev r : kAvailableReads) untouched = untouched && revisions_.value(r) == 0;
    // Nothing has been added yet: there is nothing to analyse and nothing to ask.
    if (untouched) return build->resolve(pb::PreparedFeatureAvailableResponse{});
    if (!rpc_) return build->fail(QStringLiteral("not connected"));
    rpc_->call<pb::PreparedFeatureAvailableRequest, pb::PreparedFeatureAvailableResponse>(
        &pb::SorrelbyService::Stub::async::PreparedFeatureAvailable, pb::PreparedFeatureAvailableRequest{},
        build->context(), [build](Reply<pb::PreparedFeatureAvailableResponse> reply) {
          if (!reply.ok()) return build->fail(errorText(reply.status));
          build->resolve(std::move(reply.response));
        });
  });
  for (Rev r : kAvailableReads) available_->reads(revisions_.cell(r));
}

}  // namespace sorrelby::analysis
