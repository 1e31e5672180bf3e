/*
 * Turns a failed entry into item data for the tooltip, icon and background roles, and gives
 * nothing for the rest.
 */
#include "dataentry/failed_write_look.h"

#include <QApplication>
#include <QColor>
#include <QStyle>

namespace sorrelby::dataentry {

std::optional<QVariant> failedWriteLook(const PendingWrites::Entry* entry, int role) {
  // Null counts as not failed, so the result of PendingWrites::find can be passed in directly.
  if (!entry || !entry->failed) return std::nullopt;
  switch (role) {
    case Qt::ToolTipRole:
      return QStringLiteral("Not saved: %1. The text is kept; type again to retry.").arg(entry->error);
    case Qt::DecorationRole:
      return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case Qt::BackgroundRole:
      return QColor(0xfd, 0xe7, 0xe9);
    default:
      return std::nullopt;
  }
}

}  // namespace sorrelby::dataentry
