// The File menu through the real window and a real server: the menu's entries and shortcuts,
// the title with the workspace's name and its unsaved mark, Ctrl+S asking where to save, and
// closing with unsaved changes asking Save / Discard / Cancel.
#include <QtTest>
#include <QFileDialog>
#include <QMenuBar>
#include <QSettings>

#include "app/app_state.h"
#include "home/main_window.h"
#include "tests/dialogs.h"
#include "tests/real_server.h"
#include "workspacefile/settings_keys.h"

using namespace sorrelby;
using testing::answerNextDialog;
using testing::clickButton;

namespace {

constexpr int kWait = 30000;

void chooseFile(QWidget* modal, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  QVERIFY2(dialog, modal->metaObject()->className());
  // selectFile leaves the name field alone while it has the focus, as it has once the dialog
  // is active: take the focus away first.
  if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
  dialog->selectFile(path);
  const QStringList chosen = dialog->selectedFiles();
  // accept() is protected in QFileDialog, public in QDialog. A wrong choice closes the dialog
  // too, so that the test fails instead of waiting for it.
  if (chosen == QStringList{path}) static_cast<QDialog*>(dialog)->accept();
  else dialog->reject();
  QCOMPARE(chosen, QStringList{path});
}

}  // namespace

class FileMenuTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dir_;
  QString server_;

  client::ConnectionOptions options(const QString& name) {
    client::ConnectionOptions o;
    o.serverPath = server_;
    o.workingFolder = dir_.filePath(name);
    QDir().mkpath(o.workingFolder);
    return o;
  }
  static void edit(home::MainWindow& window, const QString& folder) {
    bool done = false;
    window.appState()->service().setOutputDirectory(folder, [&](const service::EditResult&) { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWait);
  }

 private slots:
  void initTestCase() {
    server_ = testing::realServerPath();
    if (server_.isEmpty()) QSKIP("sorrelbyServer is not built in this tree");
    QVERIFY(dir_.isValid());
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.filePath("home")));
    // The client's own settings (recent files, how the last run ended) stay in the test's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
  }

  void theMenuSavesAndClosingAsks() {
    home::MainWindow window(options("one"));
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.frame(), home::MainWindow::Frame::Home, kWait);
    QMenu* file = nullptr;
    for (QAction* a : window.menuBar()->actions()) {
      if (a->text() == QStringLiteral("&File")) file = a->menu();
    }
    QVERIFY(file);
    QStringList entries;
    for (QAction* a : file->actions()) {
      if (!a->isSeparator()) entries << a->text() + QStringLiteral("=") + a->shortcut().toString();
    }
    QCOMPARE(entries, (QStringList{"&New=Ctrl+N", "&Open…=Ctrl+O", "Open &Recent=", "&Save=Ctrl+S",
                                   "Save &As…=Ctrl+Shift+S", "&Quit=Ctrl+Q"}));
    QCOMPARE(window.windowTitle(), QStringLiteral("Untitled[*] — Sorrelby"));
    QVERIFY(!window.isWindowModified());

    edit(window, dir_.filePath("out"));
    QVERIFY(window.isWindowModified());
    // Ctrl+S on a workspace without a file asks where to save it.
    const QString path = dir_.filePath("friday.sorrelby");
    answerNextDialog([&](QWidget* modal) { chooseFile(modal, path); });
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isWindowModified(), kWait);
    QCOMPARE(window.windowTitle(), QStringLiteral("friday[*] — Sorrelby"));

    // New asks nothing now; the new workspace has no file and a fresh server.
    window.findChild<QAction*>(QStringLiteral("New"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("Untitled[*] — Sorrelby"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(window.frame(), home::MainWindow::Frame::Home, kWait);
    edit(window, dir_.filePath("out2"));
    QVERIFY(window.isWindowModified());

    // Closing with unsaved changes asks; Cancel keeps the window, Discard closes it.
    QString asked;
    answerNextDialog([&](QWidget* modal) { clickButton(modal, QStringLiteral("Cancel"), &asked); });
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), kWait);
    QVERIFY2(asked.contains(QStringLiteral("Save the changes to the new workspace?")), qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("Closing without saving")), qPrintable(asked));
    QTest::qWait(200);
    QVERIFY(window.isVisible());
    QVERIFY(window.connection()->serverRunning());

    asked.clear();
    answerNextDialog([&](QWidget* modal) { clickButton(modal, QStringLiteral("Discard"), &asked); });
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!window.connection()->serverRunning(), kWait);
  }

  void openingFromTheMenuBringsTheWorkspaceBack() {
    home::MainWindow window(options("two"));
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.frame(), home::MainWindow::Frame::Home, kWait);
    // The window before ended normally: nothing is offered.
    QTest::qWait(300);
    QVERIFY(!QApplication::activeModalWidget());
    const QString path = dir_.filePath("friday.sorrelby");
    answerNextDialog([&](QWidget* modal) { chooseFile(modal, path); });
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QStringLiteral("friday[*] — Sorrelby"), kWait);
    QVERIFY(!window.isWindowModified());
    // The output folder set before the save is back on the output root.
    std::optional<QString> root;
    v1::GetRecordRequest request;
    request.set_id(2);
    window.appState()->rpc()->call<v1::GetRecordRequest, v1::GetRecordResponse>(
        &v1::SorrelbyService::Stub::async::GetRecord, request, nullptr,
        [&root](client::Reply<v1::GetRecordResponse> reply) {
          root = QString::fromStdString(reply.response.DebugString());
        });
    QTRY_VERIFY_WITH_TIMEOUT(root.has_value(), kWait);
    QVERIFY2(root->contains(dir_.filePath("out")), qPrintable(*root));

    // The autosave switch in Settings reaches the server and is kept.
    auto* autosave = window.findChild<QAbstractButton*>(QStringLiteral("autosave"));
    QVERIFY(autosave);
    QVERIFY(autosave->isChecked());
    auto serverAutosaves = [&] {
      std::optional<bool> on;
      window.appState()->service().workspaceFile(
          std::nullopt, [&on](bool ok, const v1::WorkspaceFileResponse& r) { on = ok && r.autosave(); });
      return QTest::qWaitFor([&] { return on.has_value(); }, kWait) && *on;
    };
    QVERIFY(serverAutosaves());
    autosave->click();
    // The switch and the question are separate calls: the question may be answered first.
    QTRY_VERIFY_WITH_TIMEOUT(!serverAutosaves(), kWait);
    QCOMPARE(QSettings(QStringLiteral("Sorrelby"), QStringLiteral("sorrelby"))
                 .value(QLatin1String(workspacefile::kAutosaveKey))
                 .toBool(),
             false);
    // Without autosave the open file can fall behind: the title says so after an edit.
    edit(window, dir_.filePath("elsewhere"));
    QVERIFY(window.isWindowModified());
    autosave->click();
  }
};

QTEST_MAIN(FileMenuTest)
#include "file_menu_test.moc"
