/*
 * Returns a function that opens the load dialog for checklists and, after a successful fetch,
 * passes the label and steps to its caller.
 */
#include "checklist/checklist_chooser.h"

#include "loaddialog/definition_fetch.h"
#include "loaddialog/load_definition_dialog.h"

namespace sorrelby::checklist {

namespace pb = ::sorrelby::v1;

ChecklistChooser dialogChooser(client::RpcClient* rpc, settings::DefinitionLists& definitions) {
  // The function keeps a raw pointer and a reference, so rpc and definitions must outlive every
  // copy of it.
  return [rpc, &definitions](QWidget* parent, auto loaded) {
    auto* dialog = new loaddialog::LoadDefinitionDialog(
        pb::DEFINITION_TYPE_CHECKLIST, definitions.activeDefinitionsProvider(pb::DEFINITION_TYPE_CHECKLIST), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLoader([rpc, dialog, loaded](const QString& label, loaddialog::LoadDefinitionDialog::Finished finished) {
      loaddialog::fetchDefinition(
          rpc, pb::DEFINITION_TYPE_CHECKLIST, label, dialog,
          [label, loaded, finished](std::optional<pb::GetDefinitionResponse> answer, const QString& problem) {
            if (!answer) return finished(problem);
            // The steps are handed over before the dialog is told that the read has finished.
            loaded(label, QList<pb::ChecklistItem>(answer->checklist().begin(), answer->checklist().end()));
            finished(QString());
          });
    });
    dialog->open();
  };
}

}  // namespace sorrelby::checklist
