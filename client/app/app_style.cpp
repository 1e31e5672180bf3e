#include "app/app_style.h"

#include <QStyleFactory>

namespace sorrelby::app {

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
  // Submenus open when the pointer has rested on their entry for a moment.
  if (hint == SH_Menu_SubMenuPopupDelay) return 450;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QPalette AppStyle::standardPalette() const {
  QPalette palette = QProxyStyle::standardPalette();
  palette.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, QColor(0x00, 0x5F, 0xB8));
  return palette;
}

}  // namespace sorrelby::app
