#pragma once
// A closable notice over a page: a title, a text and a success or error colour; it goes away
// by itself after a while.
#include <QFrame>

class QLabel;
class QTimer;

namespace sorrelby::workspace {

class InfoBar : public QFrame {
  Q_OBJECT
 public:
  enum class Severity { Success, Error };
  explicit InfoBar(QWidget* parent = nullptr);

  void showMessage(const QString& title, const QString& text, Severity severity, int timeoutMs);
  QString title() const;
  QString text() const;
  Severity severity() const { return severity_; }
  int remainingMs() const;

 private:
  QLabel* title_;
  QLabel* text_;
  QTimer* timer_;
  Severity severity_ = Severity::Success;
};

}  // namespace sorrelby::workspace
