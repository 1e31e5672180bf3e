/*
 * Builds a two-button row and wires its buttons straight to the dialog.
 */
#include "app/confirm_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace sorrelby::app {

QDialogButtonBox* confirmCancelButtons(QDialog* dialog, std::function<void()> confirm) {
  auto* buttons = new QDialogButtonBox;
  QPushButton* ok = buttons->addButton(QStringLiteral("Confirm"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setAccessibleName(QStringLiteral("Confirm"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  // The dialog is the connection's context, so the callback is dropped once the dialog is
  // destroyed. Nothing here accepts the dialog; closing it on success is up to the callback.
  QObject::connect(ok, &QPushButton::clicked, dialog, std::move(confirm));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace sorrelby::app
