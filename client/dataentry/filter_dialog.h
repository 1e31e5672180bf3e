#pragma once
// "Filter list": chooses the data-entry scope's graph, record types and query. It starts from
// the current scope; "Confirm" replaces the scope (setFilterVals), "Cancel" changes nothing.
#include <QDialog>
#include <optional>

#include "dataentry/query_scope.h"

class QComboBox;
class QLineEdit;

namespace sorrelby::dataentry {

class FilterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FilterDialog(QueryScope* scope, QWidget* parent = nullptr);

  QComboBox* graphBox() const { return graph_; }
  QComboBox* typsBox() const { return typs_; }
  QLineEdit* queryBox() const { return query_; }
  void confirm();

 private:
  QueryScope* scope_;
  QComboBox* graph_;
  QComboBox* typs_;
  QLineEdit* query_;
};

}  // namespace sorrelby::dataentry
