/*
 * Shows a report's values as rows with tick boxes and turns the ticks into a query. The model
 * keeps the rows, replaced with each answer, apart from the ticked values, which are held as text
 * and matched to rows by value. A click in the view arrives through setData and a chart click
 * through tick; both end in selectionChanged, whose dataChanged repaints the rows and clears an
 * old problem message. The button then hands the ticks to asQuery.
 */
#include "analysis/feature_list.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "analysis/feature_query.h"

namespace sorrelby::analysis {

namespace pb = ::sorrelby::v1;

// The selection is left alone, so a ticked value missing from the new rows still counts in the
// next query. A reset emits no dataChanged, so it does not hide a problem message.
void FeatureListModel::setFeatures(QList<Feature> features) {
  beginResetModel();
  features_ = std::move(features);
  endResetModel();
}

// Ticking appends without looking for a copy, which is why tick asks isSelected first. Unticking a
// value that is not held returns before any signal.
void FeatureListModel::selectionChanged(bool ticked, const QString& value) {
  if (ticked)
    selection_.append(value);
  else if (!selection_.removeOne(value))
    return;
  rowsOfValueChanged(value);
}

void FeatureListModel::rowsOfValueChanged(const QString& value) {
  const std::string key = value.toStdString();
  for (int row = 0; row < features_.size(); ++row) {
    if (features_[row].value() != key) continue;
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {Qt::CheckStateRole});
  }
}

QString FeatureListModel::valueAt(int row) const {
  return row >= 0 && row < features_.size() ? QString::fromStdString(features_[row].value()) : QString();
}

int FeatureListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : features_.size(); }

QVariant FeatureListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= features_.size()) return {};
  const Feature& f = features_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      const QString line = QStringLiteral("%1 (%2)").arg(shownValue(f)).arg(f.count());
      // A duplicates group shows its files under its checksum.
      const QStringList paths = shownPaths(f);
      // For a value a1 without a label, with count 3, two listed paths and one more, this gives
      // four lines: "a1 (3)", the two paths and "and 1 more".
      return paths.isEmpty() ? line : line + QLatin1Char('\n') + paths.join(QLatin1Char('\n'));
    }
    case Qt::ToolTipRole: {
      const QStringList paths = shownPaths(f);
      return paths.isEmpty() ? shownValue(f) : shownValue(f) + QLatin1Char('\n') + paths.join(QLatin1Char('\n'));
    }
    case Qt::CheckStateRole: return isSelected(QString::fromStdString(f.value())) ? Qt::Checked : Qt::Unchecked;
    default: return {};
  }
}

// Accepts only the check role, and any state but Checked unticks. No signal is emitted here
// because selectionChanged sends it.
bool FeatureListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= features_.size()) return false;
  selectionChanged(value.toInt() == Qt::Checked, valueAt(index.row()));
  return true;
}

Qt::ItemFlags FeatureListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

FeatureList::FeatureList(pb::ReportType type, QWidget* parent)
    : QWidget(parent), type_(type), model_(new FeatureListModel(this)) {
  const QString title = reportKind(type).title;
  setAccessibleName(title + QStringLiteral(" values"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  loading_ = new QLabel(QStringLiteral("loading"));
  loading_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  loading_->setStyleSheet(QStringLiteral("color: #707070;"));
  // The first widget added to a QStackedLayout becomes its current one, so the list starts on
  // "loading".
  stack_->addWidget(loading_);

  body_ = new QWidget;
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  view_ = new QListView;
  view_->setAccessibleName(title + QStringLiteral(" values"));
  view_->setModel(model_);
  // Lists of many thousand values stay quick with rows of one height; a duplicates group is as
  // tall as the paths it lists, laid out in batches instead.
  const bool groups = type == pb::REPORT_TYPE_DUPLICATES;
  view_->setUniformItemSizes(!groups);
  if (groups) {
    view_->setLayoutMode(QListView::Batched);
    view_->setTextElideMode(Qt::ElideMiddle);  // a deep path keeps its file name
  }
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  // Turning the edit triggers off does not stop ticking: the delegate handles a click on the check
  // box itself and calls setData.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setFixedSize(300, 250);
  layout->addWidget(view_);
  query_ = new QPushButton(QStringLiteral("Query selection"));
  query_->setAccessibleName(QStringLiteral("Query selection: ") + title);
  query_->setToolTip(QStringLiteral("Show the ticked values' records in the workspace"));
  layout->addWidget(query_, 0, Qt::AlignLeft);
  problem_ = new QLabel;
  problem_->setObjectName(QStringLiteral("queryProblem"));
  problem_->setStyleSheet(QStringLiteral("color: #a4262c;"));
  problem_->setWordWrap(true);
  problem_->setFixedWidth(300);
  problem_->hide();
  layout->addWidget(problem_);
  layout->addStretch(1);
  stack_->addWidget(body_);

  connect(query_, &QPushButton::clicked, this, &FeatureList::runQuery);
  connect(model_, &QAbstractItemModel::dataChanged, problem_, &QWidget::hide);
}

// A null pointer only switches the page; the old rows and the ticks stay in the model. Otherwise
// rectify copies the features, so the pointer need not outlive the call.
void FeatureList::setFeatures(const Features* features) {
  if (!features) {
    stack_->setCurrentWidget(loading_);
    return;
  }
  model_->setFeatures(rectify(*features, type_));
  stack_->setCurrentWidget(body_);
}

bool FeatureList::isLoading() const { return stack_->currentWidget() == loading_; }

void FeatureList::tick(const QString& value) {
  if (!model_->isSelected(value)) model_->selectionChanged(true, value);
}

void FeatureList::runQuery() {
  // Ticking "pdf" and then "txt" in the extensions report gives "Extension=pdf,txt". Having no
  // ticks also counts as ok, and the signal then carries nullopt.
  const QueryBuild build = asQuery(type_, model_->selection());
  if (!build.ok()) {
    problem_->setText(build.problem);
    problem_->show();
    return;
  }
  problem_->hide();
  emit querySelected(build.query);
}

}  // namespace sorrelby::analysis
