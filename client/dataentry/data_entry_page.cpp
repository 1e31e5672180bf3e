/*
 * Assembles the data-entry screen from a toolbar, the grid and an error line, and opens the
 * dialogs behind the buttons. Dialogs for filter and fields are handed the shared cells; the model
 * watches these and rebuilds the grid, so no code here touches rows. Loading a layout is the path
 * on which this code sets both cells itself, once the definition has arrived.
 */
#include "dataentry/data_entry_page.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QDialog>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "dataentry/data_entry_table.h"
#include "dataentry/filter_dialog.h"
#include "dataentry/range_editing.h"
#include "details/record_details_dialog.h"
#include "dataentry/save_layout_dialog.h"
#include "loaddialog/definition_fetch.h"
#include "loaddialog/load_definition_dialog.h"
#include "schema/schema_dialog.h"

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

namespace {

// open() returns at once, and the dialog deletes itself when closed, so a caller may use the
// returned pointer only until then.
QDialog* present(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  return dialog;
}

}  // namespace

// deps_ is a copy, but its members are references and pointers: what they point to must outlive
// the page.
DataEntryPage::DataEntryPage(DataEntryPageDeps deps, QWidget* parent) : QWidget(parent), deps_(deps) {
  setAccessibleName(QStringLiteral("Data entry"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 12);
  layout->setSpacing(6);

  bar_ = new QToolBar;
  bar_->setObjectName(QStringLiteral("dataEntryCommandBar"));
  bar_->setMovable(false);
  bar_->setFloatable(false);
  bar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar_->setIconSize(QSize(18, 18));
  QStyle* s = style();
  auto add = [this](const QIcon& icon, const QString& text, const QString& tip, auto slot) {
    QAction* action = bar_->addAction(icon, text);
    action->setToolTip(tip);
    connect(action, &QAction::triggered, this, slot);
  };
  add(s->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Filter"),
      QStringLiteral("Choose a subset of records"), [this] { openFilter(); });
  add(s->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Choose fields"),
      QStringLiteral("Define metadata columns"), [this] { openChooseFields(); });
  add(s->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save layout"), QStringLiteral("Save table layout"),
      [this] { openSaveLayout(); });
  add(s->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Load layout"), QStringLiteral("Load table layout"),
      [this] { openLoadLayout(); });
  layout->addWidget(bar_);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
  layout->addWidget(rule);

  // The model comes first because the table and the range editing are both built on it. The model
  // is owned through its parent; widgets made without one are given the page as parent when added
  // to the layout.
  model_ = new DataEntryModel(deps_.pages, deps_.count, deps_.service, this);
  table_ = new DataEntryTable(model_);
  layout->addWidget(table_, 1);
  // Where a range operation that could not read its rows says so, on this page.
  rangeError_ = new QLabel;
  rangeError_->setObjectName(QStringLiteral("dataEntryRangeError"));
  rangeError_->setStyleSheet(QStringLiteral("color: #a4262c;"));
  rangeError_->setWordWrap(true);
  // A hidden label takes no room in the layout, so the grid reaches the bottom until there is an
  // error to show.
  rangeError_->hide();
  layout->addWidget(rangeError_);
  // The callback keeps the range editing free of the details cells: it hands over a record id and
  // the page opens the dialog.
  editing_ = new RangeEditing(table_->view(), model_, [this](int id) {
    details::openRecordDetails(deps_.recordDetails, id, this);
  });
  connect(editing_, &RangeEditing::failed, this, [this](const QString& error) {
    rangeError_->setText(QStringLiteral("Could not read the rows: %1").arg(error));
    rangeError_->show();
  });
}

QDialog* DataEntryPage::openFilter() { return present(new FilterDialog(deps_.pages.scope(), this)); }

QDialog* DataEntryPage::openChooseFields() {
  return present(new schema::SchemaDialog(deps_.recordDetails.get(0), deps_.pages.fields(), this));
}

QDialog* DataEntryPage::openSaveLayout() {
  return present(new SaveLayoutDialog(deps_.service, deps_.pages.scope(), deps_.pages.fields(), this));
}

QDialog* DataEntryPage::openLoadLayout() {
  auto* dialog = new loaddialog::LoadDefinitionDialog(
      pb::DEFINITION_TYPE_TABLE, deps_.definitions.activeDefinitionsProvider(pb::DEFINITION_TYPE_TABLE), this);
  dialog->setLoader([this](const QString& label, loaddialog::LoadDefinitionDialog::Finished finished) {
    loadLayout(label, std::move(finished));
  });
  return present(dialog);
}

// Reports through `finished` when the answer is in: a problem text leaves scope and fields as they
// were, and an empty string means both have been set.
void DataEntryPage::loadLayout(const QString& label, loaddialog::LoadDefinitionDialog::Finished finished) {
  QueryScope* scope = deps_.pages.scope();
  schema::Fieldpaths* fields = deps_.pages.fields();
  // The callback captures the two cells, not the page, as it needs nothing else from it.
  loaddialog::fetchDefinition(deps_.rpc, pb::DEFINITION_TYPE_TABLE, label, this,
                              [scope, fields, finished](std::optional<pb::GetDefinitionResponse> answer,
                                                        const QString& problem) {
                                if (!answer) return finished(problem);
                                // A layout without a scope sets an empty one, so the filter in use
                                // before does not linger under the new columns.
                                scope->set(answer->has_scope() ? answer->scope() : pb::Scope{});
                                // The model follows this change as it does any other choice of
                                // fields, so waiting text for a field the layout lacks is dropped.
                                fields->set(schema::FieldPathList(answer->fields().begin(), answer->fields().end()));
                                finished(QString());
                              });
}

}  // namespace sorrelby::dataentry
