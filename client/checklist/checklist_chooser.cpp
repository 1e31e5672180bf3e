#include "checklist/checklist_chooser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/watch.h"

namespace sorrelby::checklist {

namespace pb = ::sorrelby::v1;

ChecklistChooser dialogChooser(client::RpcClient* rpc, settings::DefinitionLists& definitions) {
  return [rpc, &definitions](QWidget* parent, auto loaded) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Load checklist"));
    dialog->setAccessibleName(QStringLiteral("Load checklist"));
    auto* layout = new QVBoxLayout(dialog);
    auto* state = new QLabel(QStringLiteral("Loading"));
    layout->addWidget(state);
    auto* list = new QListWidget;
    list->setAccessibleName(QStringLiteral("Checklists"));
    layout->addWidget(list);
    auto* problem = new QLabel;
    problem->setStyleSheet(QStringLiteral("color: #a4262c;"));
    problem->hide();
    layout->addWidget(problem);
    auto* buttons = new QDialogButtonBox;
    QPushButton* confirm = buttons->addButton(QStringLiteral("Confirm"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    dialog->resize(360, 320);

    settings::LabelsCell* active = definitions.activeDefinitionsProvider(pb::DEFINITION_TYPE_CHECKLIST);
    auto refresh = [active, state, list] {
      const auto& value = active->value();
      if (!value.hasData()) {
        state->setText(value.hasError() ? QStringLiteral("The checklists could not be listed") : QStringLiteral("Loading"));
        state->show();
        return;
      }
      list->clear();
      list->addItems(value.data);
      state->setText(QStringLiteral("No checklist is active; switch one on under Settings"));
      state->setVisible(value.data.isEmpty());
    };
    auto* watch = new state::Watch(active, dialog, refresh);
    QObject::connect(dialog, &QObject::destroyed, [watch] { delete watch; });
    refresh();

    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [=] {
      QListWidgetItem* item = list->currentItem();
      if (!item) return dialog->reject();
      const QString label = item->text();
      if (!rpc) {
        problem->setText(QStringLiteral("Could not read %1: not connected to the server").arg(label));
        problem->show();
        return;
      }
      pb::GetDefinitionRequest request;
      request.set_definition(pb::DEFINITION_TYPE_CHECKLIST);
      request.set_label(label.toStdString());
      confirm->setEnabled(false);
      rpc->call<pb::GetDefinitionRequest, pb::GetDefinitionResponse>(
          &pb::SorrelbyService::Stub::async::GetDefinition, request, dialog,
          [=](client::Reply<pb::GetDefinitionResponse> reply) {
            confirm->setEnabled(true);
            if (!reply.ok()) {
              problem->setText(QStringLiteral("Could not read %1: %2")
                                   .arg(label, QString::fromStdString(reply.status.error_message())));
              problem->show();
              return;
            }
            loaded(label, QList<pb::ChecklistItem>(reply.response.checklist().begin(), reply.response.checklist().end()));
            dialog->accept();
          });
    });
    dialog->open();
  };
}

}  // namespace sorrelby::checklist
