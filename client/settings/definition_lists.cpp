/*
 * Asks the server for the labels of a definition kind, in one cell for the full list and in
 * another for the active ones, and joins both into rows of label and flag. The two fetching cells
 * share one request builder and read the Definitions revision. The join sends no request itself:
 * it reads those two cells, watches them and is built again when one changes. The client is kept
 * as a plain pointer and the revisions by reference, so both must outlive the lists.
 */
#include "settings/definition_lists.h"

namespace sorrelby::settings {

namespace pb = ::sorrelby::v1;
using client::Reply;

namespace {

LabelsCell::Builder listBuilder(client::RpcClient* rpc, pb::DefinitionType kind, bool active) {
  return [rpc, kind, active](std::shared_ptr<LabelsCell::Build> build) {
    if (!rpc) return build->fail(QStringLiteral("not connected"));
    pb::ListDefinitionsRequest request;
    request.set_definition(kind);
    // The field stays unset for the full list, so only the active query carries the filter.
    if (active) request.set_active(true);
    // The reply handler holds its own copy of `build`, which keeps the build alive until the
    // answer is in.
    rpc->call<pb::ListDefinitionsRequest, pb::ListDefinitionsResponse>(
        &pb::SorrelbyService::Stub::async::ListDefinitions, request, build->context(),
        [build](Reply<pb::ListDefinitionsResponse> reply) {
          if (!reply.ok()) return build->fail(QString::fromStdString(reply.status.error_message()));
          QStringList labels;
          for (const auto& label : reply.response.labels()) labels.append(QString::fromStdString(label));
          build->resolve(labels);
        });
  };
}

}  // namespace

AvailableDefinitions::AvailableDefinitions(client::RpcClient* rpc, pb::DefinitionType kind,
                                           service::Revisions& revisions)
    : LabelsCell(listBuilder(rpc, kind, false)) {
  reads(revisions.cell(service::Rev::Definitions));
}

ActiveDefinitions::ActiveDefinitions(client::RpcClient* rpc, pb::DefinitionType kind, service::Revisions& revisions)
    : LabelsCell(listBuilder(rpc, kind, true)) {
  reads(revisions.cell(service::Rev::Definitions));
}

DefinitionLists::DefinitionLists(client::RpcClient* rpc, service::Revisions& revisions)
    : available_([rpc, &revisions](const int& kind) {
        return new AvailableDefinitions(rpc, pb::DefinitionType(kind), revisions);
      }, true),
      active_([rpc, &revisions](const int& kind) {
        return new ActiveDefinitions(rpc, pb::DefinitionType(kind), revisions);
      }, true),
      entries_(
          [this](const int& kind) {
            // The builder reaches the two sibling families through `this`, so the object must stay
            // at one address while its cells exist.
            return new DefinitionEntriesCell([this, kind](std::shared_ptr<DefinitionEntriesCell::Build> build) {
              LabelsCell* available = available_.get(kind);
              LabelsCell* active = active_.get(kind);
              // Read first (which may start their fetches), then watch for their answers.
              const auto a = available->value();
              const auto b = active->value();
              build->watch(available);
              build->watch(active);
              // Both watches are set before these returns, so a failed join also runs again when
              // an input changes.
              if (a.hasError()) return build->fail(a.error);
              if (b.hasError()) return build->fail(b.error);
              if (!a.hasData() || !b.hasData()) return;  // one is still loading; its change rebuilds us
              QList<DefinitionEntry> entries;
              // Rows keep the order of the available list. With available {alpha, beta} and active
              // {beta, gone} the result is alpha off, beta on, and "gone" gets no row.
              for (const QString& label : a.data) entries.append({label, b.data.contains(label)});
              build->resolve(entries);
            });
          },
          true) {}

AvailableDefinitions* DefinitionLists::availableDefinitionsProvider(pb::DefinitionType kind) { return available_.get(kind); }
ActiveDefinitions* DefinitionLists::activeDefinitionsProvider(pb::DefinitionType kind) { return active_.get(kind); }
DefinitionEntriesCell* DefinitionLists::definitionsProvider(pb::DefinitionType kind) { return entries_.get(kind); }

// A list that loaded empty gives a non-null pointer, so null means "not known yet" and not "no
// labels". The pointer reaches into the cell's own data; use it at once and do not keep it.
const QStringList* DefinitionLists::loadedAvailable(pb::DefinitionType kind) const {
  const AvailableDefinitions* cell = available_.find(kind);
  if (!cell || !cell->peek().hasData()) return nullptr;
  return &cell->peek().data;
}

}  // namespace sorrelby::settings
