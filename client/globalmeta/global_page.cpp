/*
 * Shows the global metadata as a tree with editable values, or a blank page until the model has
 * loaded. Show and hide events switch the model's watch on and off, so new answers are taken in
 * while the page is visible. The model's loadedChanged signal picks the stack page, and a model
 * reset expands the tree again.
 */
#include "globalmeta/global_page.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "dataentry/field_delegate.h"
#include "details/viewable_metadata.h"

namespace sorrelby::globalmeta {

GlobalPage::GlobalPage(GlobalMetadata* cell, service::WorkspaceService& service, QWidget* parent)
    : QWidget(parent), model_(new GlobalMetadataModel(cell, service, this)) {
  setAccessibleName(QStringLiteral("Global metadata"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 16);
  stack_ = new QStackedWidget;
  stack_->addWidget(new QWidget);  // loading or failed: nothing to show

  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("Top level metadata"));
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  heading->setFont(font);
  bodyLayout->addWidget(heading);
  view_ = new QTreeView;
  view_->setAccessibleName(QStringLiteral("Top level metadata"));
  view_->setModel(model_);
  view_->setItemDelegate(new dataentry::FieldDelegate(view_));
  view_->setHeaderHidden(true);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  // Labels still open no editor, because the model's flags leave column 0 without ItemIsEditable.
  view_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  view_->setIndentation(16);
  view_->setUniformRowHeights(true);
  view_->header()->setStretchLastSection(true);
  view_->setColumnWidth(0, details::labelWidth(0));
  view_->setStyleSheet(QStringLiteral("QTreeView { background: white; } QTreeView::item { min-height: 26px; }"));
  bodyLayout->addWidget(view_, 1);
  stack_->addWidget(body);
  layout->addWidget(stack_);

  connect(model_, &GlobalMetadataModel::loadedChanged, this, &GlobalPage::showState);
  // A reset leaves the view's rows collapsed. Connected after setModel, so the view handles the
  // reset itself before expandAll runs.
  connect(model_, &QAbstractItemModel::modelReset, view_, &QTreeView::expandAll);
  // loadedChanged reports changes alone, so the first state is set by hand.
  showState();
}

bool GlobalPage::showsTree() const { return stack_->currentIndex() == 1; }

void GlobalPage::showState() {
  stack_->setCurrentIndex(model_->loaded() ? 1 : 0);
  view_->expandAll();
}

void GlobalPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->setActive(true);
}

void GlobalPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Ends the watch but not the writes: those still waiting stay with the model.
  model_->setActive(false);
}

}  // namespace sorrelby::globalmeta
