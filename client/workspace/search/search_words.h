#pragma once
// What the "Search" field completes: every keyword ("Extension="), every metadata field of
// the schema record ("pronom:id="), and every value the prepared reports hold under a keyword
// ("Extension=pdf"). The schema record is watched while this lives; the reports are read as
// the Analysis page left them and asked for again when they went stale.
#include <QObject>
#include <QStringList>

#include "analysis/feature_cells.h"
#include "details/record_details_cell.h"
#include "state/watch.h"

namespace sorrelby::workspace {

class SearchWords : public QObject {
  Q_OBJECT
 public:
  SearchWords(details::RecordDetailsFamily& recordDetails, analysis::FeatureCells& features,
              QObject* parent = nullptr);
  QStringList words();

 private:
  analysis::FeatureCells& features_;
  details::RecordDetailsCell* schema_;
  state::Watch schemaWatch_;
};

}  // namespace sorrelby::workspace
