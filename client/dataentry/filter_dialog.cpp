/*
 * Shows the current scope in two combo boxes and a query line, and on confirmation builds a new
 * scope from them. The constructor only reads the scope; confirm is the one place that writes it,
 * through QueryScope::setFilterVals. Because that call starts from an empty scope, parts the
 * dialog does not show, such as ids, are not carried over.
 */
#include "dataentry/filter_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/confirm_buttons.h"

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

FilterDialog::FilterDialog(QueryScope* scope, QWidget* parent) : QDialog(parent), scope_(scope) {
  setWindowTitle(QStringLiteral("Filter list"));
  setAccessibleName(QStringLiteral("Filter list"));
  setMaximumSize(300, 350);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);

  graph_ = new QComboBox;
  graph_->setAccessibleName(QStringLiteral("Graph"));
  graph_->addItem(QStringLiteral("Input Graph"), int(pb::GRAPH_TYPE_INPUT));
  graph_->addItem(QStringLiteral("Output Graph"), int(pb::GRAPH_TYPE_OUTPUT));
  graph_->addItem(QStringLiteral("Removed items"), int(pb::GRAPH_TYPE_UNLINKED));
  const pb::Scope& current = scope_->value();
  // A scope without a graph is shown as the input graph, the same default countIncludesRoot uses.
  const int graphIndex = graph_->findData(int(current.has_graph() ? current.graph() : pb::GRAPH_TYPE_INPUT));
  // findData gives -1 for a graph that is not in the list; qMax turns that into row 0, the input
  // graph, so the box is not left without a choice.
  graph_->setCurrentIndex(qMax(0, graphIndex));
  form->addRow(QStringLiteral("Graph"), graph_);

  typs_ = new QComboBox;
  typs_->setAccessibleName(QStringLiteral("Record Types"));
  typs_->addItem(QStringLiteral("Files and folders"), int(kFilesAndFolders));
  typs_->addItem(QStringLiteral("Files only"), int(kFilesOnly));
  typs_->addItem(QStringLiteral("Folders only"), int(kFoldersOnly));
  // typsAsInt returns one of the three values added above, so this lookup finds a row.
  typs_->setCurrentIndex(typs_->findData(scope_->typsAsInt()));
  form->addRow(QStringLiteral("Record Types"), typs_);

  query_ = new QLineEdit;
  query_->setAccessibleName(QStringLiteral("Query"));
  query_->setPlaceholderText(QStringLiteral("E.g. Extension=jpg"));
  query_->setText(QString::fromStdString(current.query()));
  query_->setCursorPosition(query_->text().size());
  form->addRow(QStringLiteral("Query"), query_);
  layout->addLayout(form);
  layout->addStretch(1);

  layout->addWidget(app::confirmCancelButtons(this, [this] { confirm(); }));
}

void FilterDialog::confirm() {
  const QVariant graph = graph_->currentData();
  const QVariant typs = typs_->currentData();
  const QString query = query_->text();
  // currentData is invalid when a box has no current row; the fallbacks are then the input graph
  // and no restriction on record types.
  scope_->setFilterVals(graph.isValid() ? pb::GraphType(graph.toInt()) : pb::GRAPH_TYPE_INPUT,
                        typs.isValid() ? typs.toInt() : kFilesAndFolders,
                        query.isEmpty() ? std::nullopt : std::optional<QString>(query));
  accept();
}

}  // namespace sorrelby::dataentry
