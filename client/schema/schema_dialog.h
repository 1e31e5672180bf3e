#pragma once
// "Schema": the schema record's metadata tree (one node per field that occurs in the
// workspace) with a tick box per node; the ticked nodes become the data-entry columns, in the
// order they were ticked after those already chosen. Each tick stands for its own node only:
// ticking a parent does not tick its children (a column is one field), so what is ticked is
// exactly what "Confirm selection" makes columns.
#include <QDialog>
#include <QList>

#include "details/record_details_cell.h"
#include "schema/fieldpaths.h"
#include "state/watch.h"

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace sorrelby::schema {

class SchemaDialog : public QDialog {
  Q_OBJECT
 public:
  // `schemaRecord` is recordDetailsProvider(0), watched while the dialog is open.
  SchemaDialog(details::RecordDetailsCell* schemaRecord, Fieldpaths* fields, QWidget* parent = nullptr);

  QTreeWidget* tree() const { return tree_; }
  bool isLoaded() const;
  QString stateText() const;
  // The dialog's list, in tick order.
  const QList<SelectionPath>& selection() const { return selection_; }
  // The item whose path ends in `name` (first in tree order), or null.
  QTreeWidgetItem* itemNamed(const QString& name) const;
  void confirm();

 private:
  void refresh();
  void addItems(const google::protobuf::RepeatedPtrField<::sorrelby::v1::Metadata>& nodes, const SelectionPath& parent,
                OccurrenceCounter& counter, QTreeWidgetItem* parentItem);
  void toggled(QTreeWidgetItem* item);

  details::RecordDetailsCell* record_;
  Fieldpaths* fields_;
  state::Watch watch_;
  QList<SelectionPath> selection_;
  QList<SelectionPath> itemPaths_;  // by the item's kPathRole number
  bool filling_ = false;
  QStackedWidget* stack_;
  QLabel* message_;
  QTreeWidget* tree_;
};

}  // namespace sorrelby::schema
