#pragma once
// Answers the modal dialogs a client test runs into (file choosers, questions), as a user would.
// Header only, for the test programs.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

namespace sorrelby::testing {

// Hands the next modal dialog to `answer` once it is up. The returned timer looks until then;
// delete it when no dialog is expected any more.
inline QTimer* answerNextDialog(std::function<void(QWidget*)> answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    poll->stop();
    poll->deleteLater();
    answer(modal);
  });
  poll->start(20);
  return poll;
}

// Clicks the button with the accessible name `name` of message box `modal`; `texts` gets its
// text and informative text.
inline void clickButton(QWidget* modal, const QString& name, QString* texts = nullptr) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  QVERIFY(box);
  if (texts) *texts = box->text() + QStringLiteral(" ") + box->informativeText();
  for (QAbstractButton* b : box->buttons()) {
    if (b->accessibleName() == name) {
      b->click();
      return;
    }
  }
  QFAIL(qPrintable(QStringLiteral("no button ") + name));
}

}  // namespace sorrelby::testing
