#include "details/record_details_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "details/viewable_metadata.h"

namespace sorrelby::details {

namespace pb = ::sorrelby::v1;

namespace {

QLabel* valueBox() {
  auto* label = new QLabel;
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAutoFillBackground(true);
  label->setStyleSheet(QStringLiteral("QLabel { background: white; border: 1px solid #d0d0d0; padding: 3px; }"));
  label->setWordWrap(true);
  return label;
}

}  // namespace

void openRecordDetails(RecordDetailsFamily& family, int id, QWidget* parent) {
  auto* dialog = new RecordDetailsDialog(family.get(id), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

RecordDetailsDialog::RecordDetailsDialog(RecordDetailsCell* cell, QWidget* parent) : QDialog(parent), cell_(cell) {
  setWindowTitle(QStringLiteral("Record details"));
  resize(760, 560);
  stack_ = new QStackedWidget(this);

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
  typeValue_ = valueBox();
  pathValue_ = valueBox();
  sizeValue_ = valueBox();
  auto addRow = [&](const QString& text, QLabel* value) {
    auto* label = new QLabel(text);
    label->setFixedWidth(labelWidth(0) / 2);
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
  tree_->setIndentation(16);
  tree_->header()->setStretchLastSection(true);
  tree_->setColumnWidth(0, labelWidth(0));
  tree_->setAlternatingRowColors(true);
  layout->addWidget(tree_, 1);
  auto* buttons = new QDialogButtonBox;
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
  stack_->addWidget(content);

  auto* outer = new QVBoxLayout(this);
  outer->addWidget(stack_);

  watch_ = state::Watch(cell_, this, [this] { refresh(); });
  refresh();
}

bool RecordDetailsDialog::isLoaded() const { return stack_->currentIndex() == 1; }

void RecordDetailsDialog::refresh() {
  const auto& value = cell_->peek();
  if (!value.hasData()) {
    stack_->setCurrentIndex(0);
    return;
  }
  const pb::GetRecordResponse& record = value.data;
  typeValue_->setText(QString::fromStdString(pb::RecordType_Name(record.typ())));
  pathValue_->setText(QString::fromStdString(record.path()));
  sizeValue_->setText(QString::number(record.size()));
  tree_->clear();
  tree_->addTopLevelItems(addViewableChildren(record.metadata()));
  tree_->expandAll();
  stack_->setCurrentIndex(1);
}

}  // namespace sorrelby::details
