#pragma once
// The "Data entry" page: a command bar (Filter, Choose fields, Save layout, Load layout) above
// the data-entry grid. Every dialog opens window-modal and changes the page only through the
// cells it is given (the scope, the fields) or the workspace service (saving a layout).
#include <QWidget>
#include <functional>

#include "client/rpc_client.h"
#include "dataentry/count_entries.h"
#include "dataentry/data_entry_model.h"
#include "dataentry/data_entry_pages.h"
#include "details/record_details_cell.h"
#include "settings/definition_lists.h"
#include "loaddialog/load_definition_dialog.h"

class QLabel;
class QToolBar;

namespace sorrelby::dataentry {

class DataEntryTable;
class RangeEditing;

struct DataEntryPageDeps {
  service::WorkspaceService& service;
  client::RpcClient* rpc;  // reads saved layouts (GetDefinition)
  const DataEntryPages& pages;  // with the scope and field-path cells
  CountEntries* count;
  details::RecordDetailsFamily& recordDetails;  // the schema record for "Choose fields"
  settings::DefinitionLists& definitions;  // the active table layouts for "Load layout"
};

class DataEntryPage : public QWidget {
  Q_OBJECT
 public:
  explicit DataEntryPage(DataEntryPageDeps deps, QWidget* parent = nullptr);

  QToolBar* commandBar() const { return bar_; }
  DataEntryTable* table() const { return table_; }
  DataEntryModel* model() const { return model_; }
  // Copy, paste, fill down and clear of the grid (for a menu bar as well).
  RangeEditing* editing() const { return editing_; }

  // The commands of the bar; each opens its dialog (a child of this page) and returns it.
  QDialog* openFilter();
  QDialog* openChooseFields();
  QDialog* openSaveLayout();
  QDialog* openLoadLayout();

 private:
  void loadLayout(const QString& label, loaddialog::LoadDefinitionDialog::Finished finished);

  DataEntryPageDeps deps_;
  QToolBar* bar_;
  DataEntryModel* model_;
  DataEntryTable* table_;
  RangeEditing* editing_;
  QLabel* rangeError_;
};

}  // namespace sorrelby::dataentry
