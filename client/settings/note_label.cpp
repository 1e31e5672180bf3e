/*
 * Builds a word-wrapped grey label at most 600 pixels wide; it has no parent, so the caller must
 * place it in a layout or delete it.
 */
#include "settings/note_label.h"

#include <QLabel>

namespace sorrelby::settings {

QLabel* noteLabel(const QString& text) {
  auto* note = new QLabel(text);
  note->setWordWrap(true);
  note->setMaximumWidth(600);
  note->setStyleSheet(QStringLiteral("color: #606060;"));
  return note;
}

}  // namespace sorrelby::settings
