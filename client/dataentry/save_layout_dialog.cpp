/*
 * Asks for a name and sends the current scope and field list as a table definition. confirm locks
 * the dialog while the request is under way, and the reply either closes it or unlocks it with the
 * error shown. Scope and fields are read when the user confirms, not when the dialog opens.
 */
#include "dataentry/save_layout_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/confirm_buttons.h"

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

pb::PutDefinitionRequest layoutRequest(const QString& label, const pb::Scope& scope,
                                       const std::optional<schema::FieldPathList>& fields) {
  pb::PutDefinitionRequest request;
  request.set_definition(pb::DEFINITION_TYPE_TABLE);
  request.set_label(label.toStdString());
  *request.mutable_scope() = scope;
  // Without a chosen field list the request carries no fields, which looks the same as an empty
  // list.
  if (fields)
    for (const pb::FieldPath& p : *fields) *request.add_fields() = p;
  return request;
}

SaveLayoutDialog::SaveLayoutDialog(service::WorkspaceService& service, QueryScope* scope, schema::Fieldpaths* fields,
                                   QWidget* parent)
    : QDialog(parent), service_(service), scope_(scope), fields_(fields) {
  setWindowTitle(QStringLiteral("Save layout"));
  setAccessibleName(QStringLiteral("Save layout"));
  resize(300, 160);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Save layout"));
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);
  name_ = new QLineEdit;
  name_->setPlaceholderText(QStringLiteral("enter a name"));
  name_->setAccessibleName(QStringLiteral("Layout name"));
  layout->addWidget(name_);
  error_ = new QLabel;
  error_->setStyleSheet(QStringLiteral("color: #a4262c;"));
  error_->setWordWrap(true);
  // A hidden label takes no room in the layout, so the dialog shows no gap until a save fails.
  error_->hide();
  layout->addWidget(error_);
  layout->addStretch(1);
  layout->addWidget(app::confirmCancelButtons(this, [this] { confirm(); }));
}

void SaveLayoutDialog::confirm() {
  const QString label = name_->text().trimmed();
  // The name is trimmed first, so one made of spaces counts as empty. busy_ also stops a second
  // call of confirm, which is public, from sending the layout twice.
  if (label.isEmpty() || busy_) return;
  busy_ = true;
  // Disabling the dialog disables its children too, so the name cannot be edited while it is being
  // saved.
  setEnabled(false);
  QPointer<SaveLayoutDialog> self(this);
  service_.putDefinition(layoutRequest(label, scope_->value(), fields_->value()),
                         [self, label](const service::JobOutcome& outcome) {
                           if (!self) return;
                           // The lock is lifted before the outcome is looked at, so a failed save
                           // can be tried again.
                           self->busy_ = false;
                           self->setEnabled(true);
                           if (outcome.done) return self->accept();
                           // Say why, so the typed name is not saved blindly again.
                           self->error_->setText(QStringLiteral("Could not save %1: %2").arg(label, outcome.message));
                           self->error_->show();
                         });
}

}  // namespace sorrelby::dataentry
