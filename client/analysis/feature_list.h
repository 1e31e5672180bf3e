#pragma once
// A report's value list (`FeatureList`): every value of the answer with its count, in
// `rectify` order and never capped, each with a tick box, and the "Query selection" button.
// The ticks are the list's own selection, in the order they were made; they outlive a refetch
// of the report. Pressing the button builds the query (`asQuery`): when the ticks can be
// written as one it emits `querySelected` (none when nothing is ticked), otherwise it says why
// in one line and emits nothing.
#include <QAbstractListModel>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "analysis/feature_data.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

namespace sorrelby::analysis {

class FeatureListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setFeatures(QList<Feature> features);
  const QStringList& selection() const { return selection_; }
  bool isSelected(const QString& value) const { return selection_.contains(value); }
  // Appends the value when `ticked`, else removes its first occurrence.
  void selectionChanged(bool ticked, const QString& value);
  QString valueAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void rowsOfValueChanged(const QString& value);
  QList<Feature> features_;
  QStringList selection_;
};

class FeatureList : public QWidget {
  Q_OBJECT
 public:
  explicit FeatureList(::sorrelby::v1::ReportType type, QWidget* parent = nullptr);

  // Shows the answer, or "loading" for none.
  void setFeatures(const Features* features);
  // Ticks a value (from a click on the chart); a value already ticked stays ticked.
  void tick(const QString& value);
  bool isLoading() const;

  FeatureListModel* model() const { return model_; }
  QListView* view() const { return view_; }
  QPushButton* queryButton() const { return query_; }
  QLabel* problemLine() const { return problem_; }

 signals:
  void querySelected(const std::optional<QString>& query);

 private:
  void runQuery();

  ::sorrelby::v1::ReportType type_;
  FeatureListModel* model_;
  QStackedLayout* stack_;
  QLabel* loading_;
  QWidget* body_;
  QListView* view_;
  QPushButton* query_;
  QLabel* problem_;
};

}  // namespace sorrelby::analysis
