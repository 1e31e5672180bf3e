/*
 * Shows the progress of one job: follow() picks the job by its index and watches the service's job
 * list, and each change copies the running job's counts and activity into the bar and label.
 */
#include "workspacefile/job_progress_dialog.h"

namespace sorrelby::workspacefile {

JobProgressDialog::JobProgressDialog(service::WorkspaceService& service, const QString& text, QWidget* parent)
    : QProgressDialog(text, QString(), 0, 0, parent), service_(service), text_(text) {
  setWindowTitle(QStringLiteral("Workspace file"));
  setAccessibleName(text);
  setCancelButton(nullptr);
  setWindowModality(Qt::WindowModal);
  // Otherwise the dialog would reset and hide on reaching its maximum, even with the job still
  // running.
  setAutoClose(false);
  setAutoReset(false);
  setMinimumDuration(1000);
  setValue(0);
}

void JobProgressDialog::follow(int index) {
  index_ = index;
  watch_ = state::Watch(service_.jobListProvider(), this, [this] { update(); });
  update();
}

void JobProgressDialog::update() {
  for (const service::JobEntry& e : service_.jobListProvider()->value()) {
    if (e.index != index_ || !e.running()) continue;
    const service::JobProgress& p = e.progress;
    if (p.itemsTotal && *p.itemsTotal > 0) {
      // Bars count in ints: a workspace of more records than that is shown in thousands.
      const qint64 scale = *p.itemsTotal > 1000000000 ? 1000 : 1;
      setMaximum(static_cast<int>(*p.itemsTotal / scale));
      // A missing count is 0 and the total is the cap. With 1,250,000,000 of 2,500,000,000 the bar
      // shows 1,250,000 of 2,500,000.
      setValue(static_cast<int>(std::min(p.itemsDone.value_or(0), *p.itemsTotal) / scale));
    }
    setLabelText(p.activity.isEmpty() ? text_ : text_ + QStringLiteral("\n") + p.activity);
    return;
  }
}

}  // namespace sorrelby::workspacefile
