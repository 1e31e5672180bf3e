#pragma once
// The load dialog, one per definition kind: lists the active definitions of that kind and lets
// the user choose at most one label. The dialog only chooses; what a label loads is the
// caller's business (a table layout, a checklist).
//
//   LoadDefinitionDialog dialog(kind, definitions.activeDefinitionsProvider(kind));
//   dialog.setLoader([](const QString& label, auto finished) { ...; finished(QString()); });
//   dialog.exec();   // dialog.chosenLabel() holds the label once confirmed
//
// "Confirm" with a chosen label runs the loader (when one is set) and closes once it reports
// success; a failed load leaves the dialog open with nothing changed and one line saying why
// ("Could not read Batch 1: ..."). "Confirm" with nothing
// chosen and "Cancel" close it without loading.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "settings/definition_lists.h"
#include "state/watch.h"

class QDialogButtonBox;
class QLabel;
class QListView;
class QStackedWidget;
class QStringListModel;

namespace sorrelby::loaddialog {

// The dialog's texts for a kind: the title, the text when nothing can be loaded, and the text
// when the list cannot be fetched.
struct LoadTexts {
  QString title;
  QString empty;
  QString error;
};
LoadTexts loadTexts(::sorrelby::v1::DefinitionType kind);

class LoadDefinitionDialog : public QDialog {
  Q_OBJECT
 public:
  // `finished(problem)` must be called once the load ended: an empty problem means loaded,
  // anything else says in plain words why not.
  using Finished = std::function<void(const QString& problem)>;
  using Loader = std::function<void(const QString& label, Finished finished)>;

  // `active` lists the kind's active labels (the active-definitions cell); watched while open.
  LoadDefinitionDialog(::sorrelby::v1::DefinitionType kind, settings::LabelsCell* active, QWidget* parent = nullptr);

  void setLoader(Loader loader) { loader_ = std::move(loader); }

  // The label chosen in the list right now, if any.
  std::optional<QString> selectedLabel() const { return selected_; }
  // The label confirmed (and loaded): set only when the dialog closed with "Confirm".
  std::optional<QString> chosenLabel() const { return chosen_; }
  // The labels shown, in order.
  QStringList labels() const;
  // Chooses `label` as a click would (clicking the chosen label again clears the choice).
  void clickLabel(const QString& label);
  void confirm();
  // What is shown instead of labels: "Loading", the error text, the empty text; else "".
  QString stateText() const;
  // The line saying why the last load failed; "" when none did.
  QString problemText() const;
  bool busy() const { return busy_; }

 private:
  void refresh();

  ::sorrelby::v1::DefinitionType kind_;
  settings::LabelsCell* active_;
  state::Watch watch_;
  Loader loader_;
  std::optional<QString> selected_;
  std::optional<QString> chosen_;
  bool busy_ = false;
  QStackedWidget* stack_;
  QLabel* message_;
  QLabel* empty_;
  QLabel* problem_;
  QListView* list_;
  QStringListModel* model_;
  QDialogButtonBox* buttons_;
};

}  // namespace sorrelby::loaddialog
