/*
 * Shows one record in a dialog with two stacked pages: page 0 says loading, page 1 holds the
 * values and the metadata tree. The constructor builds both pages, then starts watching the cell
 * and calls refresh once, so data already in the cell appears at once. refresh picks the page by
 * whether the cell has data and refills the widgets of page 1 from it.
 */
#include "details/record_details_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "details/value_delegate.h"
#include "details/viewable_metadata.h"

namespace sorrelby::details {

namespace pb = ::sorrelby::v1;

namespace {

// A value the user can select and copy whole; a long one scrolls rather than being cut.
QLineEdit* valueBox(const QString& name) {
  auto* box = new QLineEdit;
  box->setReadOnly(true);
  box->setAccessibleName(name);
  box->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #d0d0d0; padding: 3px; }"));
  return box;
}

}  // namespace

void markValuesSelectable(QTreeWidget* tree) {
  // The tree opens an editor only on items flagged editable. The flag covers a whole item, both
  // columns; ValueDelegate::createEditor then turns down the label column and empty values.
  for (QTreeWidgetItemIterator it(tree); *it; ++it) (*it)->setFlags((*it)->flags() | Qt::ItemIsEditable);
}

void openRecordDetails(RecordDetailsFamily& family, int id, QWidget* parent) {
  // open() returns at once, so the dialog has to live on the heap and outlast this call;
  // WA_DeleteOnClose frees it later.
  auto* dialog = new RecordDetailsDialog(family.get(id), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

RecordDetailsDialog::RecordDetailsDialog(RecordDetailsCell* cell, QWidget* parent) : QDialog(parent), cell_(cell) {
  setWindowTitle(QStringLiteral("Record details"));
  resize(760, 560);
  stack_ = new QStackedWidget(this);

  setAccessibleName(QStringLiteral("Record details"));
  // While loading (or when the server cannot answer) the dialog can still be closed.
  auto* loadingPage = new QWidget;
  auto* loadingLayout = new QVBoxLayout(loadingPage);
  auto* loading = new QLabel(QStringLiteral("loading"));
  loading->setAlignment(Qt::AlignCenter);
  loadingLayout->addWidget(loading, 1);
  auto* loadingButtons = new QDialogButtonBox;
  connect(loadingButtons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole), &QPushButton::clicked,
          this, &QDialog::reject);
  loadingLayout->addWidget(loadingButtons);
  stack_->addWidget(loadingPage);

  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* form = new QFormLayout;
  typeValue_ = valueBox(QStringLiteral("Type"));
  pathValue_ = valueBox(QStringLiteral("Path"));
  sizeValue_ = valueBox(QStringLiteral("Size"));
  auto addRow = [&](const QString& text, QLineEdit* value) {
    auto* label = new QLabel(text);
    // The same 300 pixels as the tree's label column below, so the form's labels and the tree's
    // labels take equal width.
    label->setFixedWidth(labelWidth(0));
    label->setBuddy(value);
    form->addRow(label, value);
  };
  addRow(QStringLiteral("Type"), typeValue_);
  addRow(QStringLiteral("Path"), pathValue_);
  addRow(QStringLiteral("Size"), sizeValue_);
  layout->addLayout(form);
  auto* heading = new QLabel(QStringLiteral("Metadata"));
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  heading->setFont(font);
  layout->addWidget(heading);
  tree_ = new QTreeWidget;
  tree_->setColumnCount(2);
  tree_->setHeaderHidden(true);
  tree_->setSelectionMode(QAbstractItemView::NoSelection);
  tree_->setAccessibleName(QStringLiteral("Metadata"));
  tree_->setIndentation(16);
  tree_->header()->setStretchLastSection(true);
  tree_->setColumnWidth(0, labelWidth(0));
  makeValuesCopyable(tree_, 1);
  layout->addWidget(tree_, 1);
  auto* buttons = new QDialogButtonBox;
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
  stack_->addWidget(content);

  auto* outer = new QVBoxLayout(this);
  outer->addWidget(stack_);

  // The widgets that refresh writes to all exist by now; a watch started earlier could call it on
  // unset pointers.
  watch_ = state::Watch(cell_, this, [this] { refresh(); });
  refresh();
}

// Page 1 is the content because loadingPage was added to the stack first; the order of the two
// addWidget calls fixes the indexes used here and in refresh.
bool RecordDetailsDialog::isLoaded() const { return stack_->currentIndex() == 1; }
QString RecordDetailsDialog::typeText() const { return typeValue_->text(); }
QString RecordDetailsDialog::pathText() const { return pathValue_->text(); }
QString RecordDetailsDialog::sizeText() const { return sizeValue_->text(); }

void RecordDetailsDialog::refresh() {
  const auto& value = cell_->peek();
  if (!value.hasData()) {
    stack_->setCurrentIndex(0);
    return;
  }
  const pb::GetRecordResponse& record = value.data;
  typeValue_->setText(QString::fromStdString(pb::RecordType_Name(record.typ())));
  pathValue_->setText(QString::fromStdString(record.path()));
  pathValue_->setToolTip(pathValue_->text());
  // setText leaves the cursor at the end, which would scroll a long path to its tail. Position 0
  // shows its start, and the tooltip has the whole path.
  pathValue_->setCursorPosition(0);
  sizeValue_->setText(QString::number(record.size()));
  tree_->clear();
  tree_->addTopLevelItems(addViewableChildren(record.metadata()));
  // Flags and expansion belong to the items, and clear() has just deleted the old ones, so both
  // are set again after every refill.
  markValuesSelectable(tree_);
  tree_->expandAll();
  stack_->setCurrentIndex(1);
}

}  // namespace sorrelby::details
