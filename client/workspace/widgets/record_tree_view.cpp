#include "workspace/widgets/record_tree_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/widgets/context_menu.h"
#include "workspace/widgets/record_icons.h"
#include "workspace/widgets/tick_rules.h"

namespace sorrelby::workspace {

namespace {

QTreeWidgetItem* makeItem(const TreeNode& node) {
  auto* item = new QTreeWidgetItem({node.name});
  item->setData(0, kRecordIdRole, node.id);
  item->setData(0, kRecordTypeRole, int(node.typ));
  item->setIcon(0, getIcon(node.typ));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
  item->setCheckState(0, Qt::Unchecked);
  QList<QTreeWidgetItem*> children;
  children.reserve(node.children.size());
  for (const TreeNode& child : node.children) children.append(makeItem(child));
  item->addChildren(children);
  return item;
}

QTreeWidgetItem* findIn(QTreeWidgetItem* item, const QString& label) {
  if (item->text(0) == label) return item;
  for (int i = 0; i < item->childCount(); ++i)
    if (QTreeWidgetItem* found = findIn(item->child(i), label)) return found;
  return nullptr;
}

}  // namespace

RecordTreeView::RecordTreeView(app::AppState& app, bool outputTree, QWidget* parent)
    : QWidget(parent), app_(app), output_(outputTree) {
  cell_ = outputTree ? static_cast<RecordsCell*>(app.outputRecordsProvider())
                     : static_cast<RecordsCell*>(app.inputRecordsProvider());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  queryRow_ = new QWidget;
  auto* queryLayout = new QHBoxLayout(queryRow_);
  queryLayout->setContentsMargins(8, 4, 8, 4);
  queryLayout->setSpacing(20);
  queryLabel_ = new QLabel;
  queryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* clear = new QPushButton(QStringLiteral("Clear query"));
  clear->setObjectName(QStringLiteral("clearQuery"));
  connect(clear, &QPushButton::clicked, this, [this] { app_.setQuery(std::nullopt); });
  queryLayout->addWidget(queryLabel_, 1);
  queryLayout->addWidget(clear);
  queryRow_->setStyleSheet(QStringLiteral("background: #eef3fb;"));
  layout->addWidget(queryRow_);

  busyRow_ = new QWidget;
  auto* busyLayout = new QHBoxLayout(busyRow_);
  busyLayout->setContentsMargins(8, 4, 8, 4);
  busyLabel_ = new QLabel;
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);
  bar->setMaximumHeight(10);
  bar->setTextVisible(false);
  busyLayout->addWidget(busyLabel_);
  busyLayout->addWidget(bar, 1);
  layout->addWidget(busyRow_);

  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::NoSelection);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setUniformRowHeights(true);
  tree_->setObjectName(outputTree ? QStringLiteral("outputTree") : QStringLiteral("inputTree"));
  tree_->setStyleSheet(QStringLiteral("QTreeWidget { background: white; } QTreeWidget::item { padding: 2px 0; }"));
  tree_->setIconSize(QSize(18, 18));
  layout->addWidget(tree_, 1);

  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { itemTicked(item); });
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QTreeWidgetItem* item = tree_->itemAt(pos)) openContextMenu(item, tree_->viewport()->mapToGlobal(pos));
  });

  treeWatch_ = state::Watch(cell_, this, [this] { rebuild(); });
  activityWatch_ = state::Watch(cell_->activity(), this, [this] { showActivity(); });
  app::QueryCell* query = outputTree ? app.outputQueryRecordsProvider() : app.inputQueryRecordsProvider();
  queryWatch_ = state::Watch(query, this, [this] { rebuild(); });
  rebuild();
  showActivity();
}

bool RecordTreeView::isBusy() const { return !busyRow_->isHidden(); }

QTreeWidgetItem* RecordTreeView::findItem(const QString& label) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* found = findIn(tree_->topLevelItem(i), label)) return found;
  return nullptr;
}

void RecordTreeView::showActivity() {
  const QStringList& activity = cell_->activity()->value();
  const bool loading = cell_->peek().isLoading();
  busyRow_->setVisible(!activity.isEmpty() || loading);
  busyLabel_->setText(activity.isEmpty() ? QStringLiteral("Loading") : activity.last() + QStringLiteral("…"));
}

void RecordTreeView::rebuild() {
  const auto& value = cell_->value();
  showActivity();
  const app::QueryCell* query = output_ ? app_.outputQueryRecordsProvider() : app_.inputQueryRecordsProvider();
  const bool showQuery = value.hasData() && !value.data.placeholder && query->value().has_value();
  queryRow_->setVisible(showQuery);
  if (showQuery) queryLabel_->setText(value.data.root.name);
  if (value.isLoading()) return;  // keep what is shown until the answer arrives

  updating_ = true;
  tree_->clear();
  if (value.hasData()) {
    QTreeWidgetItem* root = makeItem(value.data.root);
    root->setIcon(0, QIcon());  // roots carry no icon
    tree_->addTopLevelItem(root);
    tree_->expandAll();
  }
  updating_ = false;
  // The new items carry no ticks; keep the selection in step so commands never act on ticks
  // the user can no longer see.
  app::SelectionCell* selection = output_ ? app_.outputSelectionProvider() : app_.inputSelectionProvider();
  selection->invalidate();
}

void RecordTreeView::itemTicked(QTreeWidgetItem* item) {
  if (updating_) return;
  updating_ = true;
  applyTick(item);
  updating_ = false;
  app::SelectionCell* selection = output_ ? app_.outputSelectionProvider() : app_.inputSelectionProvider();
  selection->set(selectedIds(tree_, /*countPartial=*/!output_));
}

void RecordTreeView::openContextMenu(QTreeWidgetItem* item, const QPoint& globalPos) {
  if (!item || !item->parent()) return;  // roots have no menu
  ClickedItem clicked{itemId(item), itemId(item->parent()), item->childCount()};
  QMenu* menu = buildContextMenu(app_, output_, clicked, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

}  // namespace sorrelby::workspace
