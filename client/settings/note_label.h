#pragma once
// The grey explanation under a setting, wrapped to a readable width.
#include <QString>

class QLabel;

namespace sorrelby::settings {

QLabel* noteLabel(const QString& text);

}  // namespace sorrelby::settings
