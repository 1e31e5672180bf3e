#pragma once
// The look of an on/off switch, shared by the switch button and the switch rows of item views,
// so every switch in the client reads the same way.
#include <QAbstractButton>
#include <QRect>
#include <QSize>

class QPainter;

namespace sorrelby::settings {

// The switch's own size; it is drawn vertically centred in whatever box it is given.
inline constexpr QSize kSwitchSize{40, 20};

void paintSwitch(QPainter* painter, const QRect& box, bool on, bool enabled = true, bool focused = false);

// A checkable button drawn as a switch, with its text to the right. Its accessible name is its text.
class SwitchButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwitchButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace sorrelby::settings
