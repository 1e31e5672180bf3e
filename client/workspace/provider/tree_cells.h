#pragma once
// Client-side state of the two workspace trees: the query both trees are filtered by, and the
// ids of the ticked records (written only by the tree models, read by the commands' scopes).
#include <QList>
#include <QString>
#include <optional>

#include "state/state_cell.h"

namespace sorrelby::workspace {

using QueryCell = state::StateCell<std::optional<QString>>;
using SelectionCell = state::StateCell<QList<int>>;

// `inputQueryRecordsProvider` and `outputQueryRecordsProvider`: always set together.
class TreeQueries {
 public:
  QueryCell* input() { return &input_; }
  QueryCell* output() { return &output_; }
  // The analysis page's "Query selection" and the trees' "Clear query".
  void setQuery(std::optional<QString> query) {
    input_.set(query);
    output_.set(std::move(query));
  }

 private:
  QueryCell input_;
  QueryCell output_;
};

}  // namespace sorrelby::workspace
