/*
 * Shows the schema record as a tree of tick boxes and keeps the ticked paths in `selection_`, a
 * copy that reaches `fields_` only in confirm(), so cancelling changes nothing. refresh() shows
 * the message page or rebuilds the tree, where addItems() numbers the items into `itemPaths_`. A
 * tick then arrives through itemChanged at toggled(), which looks the path up by that number. The
 * numbers hold for one build of the tree, so the tree and `itemPaths_` are cleared and filled
 * together.
 */
#include "schema/schema_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "details/record_details_dialog.h"
#include "details/value_delegate.h"
#include "details/viewable_metadata.h"

namespace sorrelby::schema {

namespace pb = ::sorrelby::v1;

namespace {
// The data under this role in column 0 is the item's index in `itemPaths_`.
constexpr int kPathRole = Qt::UserRole + 1;
}

// The chosen fields are copied once, on opening; later changes to `fields` are not picked up, and
// confirm() replaces them.
SchemaDialog::SchemaDialog(details::RecordDetailsCell* schemaRecord, Fieldpaths* fields, QWidget* parent)
    : QDialog(parent), record_(schemaRecord), fields_(fields), selection_(fields->asSelection()) {
  setWindowTitle(QStringLiteral("Schema"));
  setAccessibleName(QStringLiteral("Schema"));
  resize(640, 560);
  auto* layout = new QVBoxLayout(this);
  stack_ = new QStackedWidget;
  message_ = new QLabel;
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  stack_->addWidget(message_);

  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  auto* hint = new QLabel(QStringLiteral("Tick the fields to show as columns; they appear in the order you tick them."));
  hint->setStyleSheet(QStringLiteral("color: #606060;"));
  hint->setWordWrap(true);
  bodyLayout->addWidget(hint);
  tree_ = new QTreeWidget;
  tree_->setAccessibleName(QStringLiteral("Schema fields"));
  tree_->setColumnCount(2);
  tree_->setHeaderHidden(true);
  tree_->setSelectionMode(QAbstractItemView::NoSelection);
  tree_->setIndentation(16);
  tree_->header()->setStretchLastSection(true);
  tree_->setColumnWidth(0, details::labelWidth(0));
  details::makeValuesCopyable(tree_, 1);
  bodyLayout->addWidget(tree_, 1);
  auto* buttons = new QHBoxLayout;
  auto* confirmButton = new QPushButton(QStringLiteral("Confirm selection"));
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel selection"));
  confirmButton->setAccessibleName(QStringLiteral("Confirm selection"));
  cancelButton->setAccessibleName(QStringLiteral("Cancel selection"));
  buttons->addWidget(confirmButton);
  buttons->addStretch(1);
  buttons->addWidget(cancelButton);
  bodyLayout->addLayout(buttons);
  stack_->addWidget(body);
  layout->addWidget(stack_);

  connect(confirmButton, &QPushButton::clicked, this, &SchemaDialog::confirm);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // Column 0 holds the tick box, so changes to the value column are ignored. While `filling_` is
    // set, a change comes from refresh() and not from the user.
    if (column == 0 && !filling_) toggled(item);
  });

  watch_ = state::Watch(record_, this, [this] { refresh(); });
  refresh();
}

// Page 1 is the tree, because the constructor adds the message page first.
bool SchemaDialog::isLoaded() const { return stack_->currentIndex() == 1; }
QString SchemaDialog::stateText() const { return isLoaded() ? QString() : message_->text(); }

void SchemaDialog::refresh() {
  const auto& value = record_->value();
  if (value.hasError()) {
    message_->setText(QStringLiteral("error: ") + value.error);
    stack_->setCurrentIndex(0);
    return;
  }
  if (!value.hasData() && !value.hasPrevious) {
    message_->setText(QStringLiteral("loading..."));
    stack_->setCurrentIndex(0);
    return;
  }
  // Covers the whole rebuild, so no itemChanged raised by it reaches toggled(). `selection_` is
  // left alone, which lets addItems() set earlier ticks again after a refresh.
  filling_ = true;
  tree_->clear();
  itemPaths_.clear();
  // One counter serves the whole tree and is new for each build; counts carried over from the last
  // build would give the same node another path, and its tick would be lost.
  OccurrenceCounter counter;
  addItems(value.data.metadata(), {}, counter, nullptr);
  details::markValuesSelectable(tree_);
  tree_->expandAll();
  filling_ = false;
  stack_->setCurrentIndex(1);
}

void SchemaDialog::addItems(const google::protobuf::RepeatedPtrField<pb::Metadata>& nodes,
                            const SelectionPath& parent, OccurrenceCounter& counter, QTreeWidgetItem* parentItem) {
  for (const pb::Metadata& node : nodes) {
    SelectionPath path = parent;
    // The triple is taken before the children are visited, so counting follows tree order. With a
    // child x under both a and b, the paths are a 0, x 0 and b 0, x 1.
    path.append(tripleOf(node.field(), counter));
    details::ViewableMetadata row{path.last().ns, path.last().name, std::nullopt, int(path.size())};
    if (!node.field().value().empty()) row.value = QString::fromStdString(node.field().value());
    auto* item = new QTreeWidgetItem({row.label(), row.value.value_or(QString())});
    // Auto-tristate would tie a parent's box to those of its children.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
    item->setCheckState(0, selection_.contains(path) ? Qt::Checked : Qt::Unchecked);
    // Read before the append below, so it is the index this path is about to get.
    item->setData(0, kPathRole, int(itemPaths_.size()));
    itemPaths_.append(path);
    if (parentItem) parentItem->addChild(item);
    else tree_->addTopLevelItem(item);
    addItems(node.children(), path, counter, item);
  }
}

void SchemaDialog::toggled(QTreeWidgetItem* item) {
  const SelectionPath& path = itemPaths_.value(item->data(0, kPathRole).toInt());
  if (item->checkState(0) == Qt::Checked) {
    // The check keeps a tick from adding a path twice. Ticking A and B, then unticking and ticking
    // A again, gives B, A.
    if (!selection_.contains(path)) selection_.append(path);
  } else {
    selection_.removeOne(path);
  }
}

// The namespace is not compared, so of two fields with the same name the earlier one is returned.
QTreeWidgetItem* SchemaDialog::itemNamed(const QString& name) const {
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if (itemPaths_.value((*it)->data(0, kPathRole).toInt()).last().name == name) return *it;
  return nullptr;
}

void SchemaDialog::confirm() {
  // Hands over the list in tick order; this is the one place where the dialog writes to `fields_`.
  fields_->confirmSelection(selection_);
  accept();
}

}  // namespace sorrelby::schema
