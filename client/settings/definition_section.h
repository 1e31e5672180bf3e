#pragma once
// One kind's section of the "Definitions" tab: its title, a short rule and one switch per
// available label. It watches the kind's definition entries only while active (the page is on
// screen). Turning a switch asks the workspace service; a refusal puts the switch back and
// says so in one line under the list.
#include <QWidget>

#include "service/workspace_service.h"
#include "settings/definition_lists.h"
#include "state/watch.h"

class QLabel;
class QListView;

namespace sorrelby::settings {

class DefinitionSwitchModel;

// The section title of a kind ("Vocabularies", ..., "Unknown").
QString sectionTitle(::sorrelby::v1::DefinitionType kind);

class DefinitionSection : public QWidget {
  Q_OBJECT
 public:
  DefinitionSection(::sorrelby::v1::DefinitionType kind, DefinitionLists& lists, service::WorkspaceService& service,
                    QWidget* parent = nullptr);

  void setActive(bool active);
  ::sorrelby::v1::DefinitionType kind() const { return kind_; }
  DefinitionSwitchModel* model() const { return model_; }
  QListView* view() const { return view_; }
  // "loading" while the lists are not there, else hidden.
  QLabel* loadingLabel() const { return loading_; }
  // The one line that tells of a refused change; hidden when there is none.
  QLabel* problemLine() const { return problem_; }

 private:
  void refresh();
  void turn(const QString& label, bool on);

  ::sorrelby::v1::DefinitionType kind_;
  DefinitionLists& lists_;
  service::WorkspaceService& service_;
  DefinitionSwitchModel* model_;
  QLabel* loading_;
  QWidget* body_;
  QListView* view_;
  QLabel* problem_;
  state::Watch watch_;
};

}  // namespace sorrelby::settings
