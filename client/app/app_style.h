#pragma once
// The client's widget style: Fusion in a light palette, with the menu timing the bars use.
#include <QProxyStyle>

namespace sorrelby::app {

class AppStyle : public QProxyStyle {
 public:
  AppStyle();
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  QPalette standardPalette() const override;
};

}  // namespace sorrelby::app
