#pragma once
// The "Global metadata" page: the output root's descriptive metadata (GlobalMetadataModel)
// under the heading "Top level metadata", one editable value per node, written shortly after
// the user stops typing. Empty while loading or when the record cannot be fetched.
#include <QWidget>

#include "globalmeta/global_metadata_model.h"

class QLabel;
class QStackedWidget;
class QTreeView;

namespace sorrelby::globalmeta {

class GlobalPage : public QWidget {
  Q_OBJECT
 public:
  GlobalPage(GlobalMetadata* cell, service::WorkspaceService& service, QWidget* parent = nullptr);

  GlobalMetadataModel* model() const { return model_; }
  QTreeView* view() const { return view_; }
  bool showsTree() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showState();

  GlobalMetadataModel* model_;
  QStackedWidget* stack_;
  QTreeView* view_;
};

}  // namespace sorrelby::globalmeta
