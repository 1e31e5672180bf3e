#pragma once
// A closable notice on a page: a title, a text, an optional details line (the raw error text,
// small and selectable) and an optional link (for example "Open folder"), in a success or
// error colour. It goes away by itself after a while, or stays until closed (timeout 0). The
// page lays it out in its own row, so it never covers what is under it.
#include <QFrame>
#include <QUrl>

class QLabel;
class QTimer;

namespace sorrelby::workspace {

class InfoBar : public QFrame {
  Q_OBJECT
 public:
  enum class Severity { Success, Error };
  struct Link {
    QString text;
    QUrl target;
  };
  explicit InfoBar(QWidget* parent = nullptr);

  void showMessage(const QString& title, const QString& text, Severity severity, int timeoutMs,
                   const QString& detail = {}, const Link& link = {});
  QString title() const;
  QString text() const;
  QString detail() const;
  QString linkText() const;
  Severity severity() const { return severity_; }
  // 0 when it stays until closed or is hidden.
  int remainingMs() const;

 private:
  QLabel* title_;
  QLabel* text_;
  QLabel* detail_;
  QLabel* link_;
  QTimer* timer_;
  Severity severity_ = Severity::Success;
};

}  // namespace sorrelby::workspace
