#pragma once
// A window-modal progress dialog for one job of the workspace service: it appears only once the
// wait passes a second, says what the job is doing and how far it got (records done of all,
// from the job list), and has no Cancel (a half-done save or open is never wanted).
#include <QProgressDialog>

#include "service/workspace_service.h"
#include "state/watch.h"

namespace sorrelby::workspacefile {

class JobProgressDialog : public QProgressDialog {
  Q_OBJECT
 public:
  JobProgressDialog(service::WorkspaceService& service, const QString& text, QWidget* parent);
  // Follows the job with the server's index `index`.
  void follow(int index);

 private:
  void update();

  service::WorkspaceService& service_;
  QString text_;
  int index_ = -1;
  state::Watch watch_;
};

}  // namespace sorrelby::workspacefile
