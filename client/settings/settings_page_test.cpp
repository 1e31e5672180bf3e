// The Settings page against cells filled by hand and a service with no server, so every
// activation is refused: the switches, their rows, and the About tab.
#include <QtTest>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QTabWidget>

#include "service/revisions.h"
#include "service/workspace_service.h"
#include "settings/definition_lists.h"
#include "settings/definition_section.h"
#include "settings/definition_switch_model.h"
#include "settings/settings_page.h"
#include "settings/switch_look.h"
#include "settings/virus_scan_section.h"
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace sorrelby;
namespace pb = sorrelby::v1;

// Each test builds its own service and cells, so no state passes from one to the next. Answers are
// put into cells with setData(), and refusals come from the service having no client.
class SettingsPageTest : public QObject {
  Q_OBJECT
 private:
  // Member order matters: the service and the lists take `revisions` in their initializers, and
  // the page, declared last, is destroyed before the objects it refers to. The folder opener
  // captures `this`, so a rig must not be copied or moved.
  struct Rig {
    service::Revisions revisions;
    service::WorkspaceService service{nullptr, revisions};
    settings::DefinitionLists lists{nullptr, revisions};
    QString opened;
    std::unique_ptr<settings::SettingsPage> page;
    // Fills the kind's lists as the server would have answered, then shows the page.
    void show(pb::DefinitionType kind, QStringList available, QStringList active) {
      // Both source cells are filled before the page exists, so the join finds its data on the
      // first read and the sections show rows at once.
      lists.availableDefinitionsProvider(kind)->setData(available);
      lists.activeDefinitionsProvider(kind)->setData(active);
      page = std::make_unique<settings::SettingsPage>(
          settings::SettingsPageDeps{service, lists, QStringLiteral("/data/dir"), [this](const QString& p) { opened = p; }});
      page->resize(800, 600);
      page->show();
    }
  };
  // Turns each row into text such as "alpha=off", so one comparison checks labels, order and
  // positions.
  static QStringList rows(settings::DefinitionSection* s) {
    QStringList out;
    for (const auto& e : s->model()->entries()) out.append(e.label + (e.active ? "=on" : "=off"));
    return out;
  }

 private slots:
  // Only the table kind gets data. For the others the null client makes the fetch fail, the join
  // passes the error on, and the section keeps its loading label.
  void sectionsInOrderWithTheirSwitches() {
    Rig rig;
    rig.show(pb::DEFINITION_TYPE_TABLE, {"alpha", "beta"}, {"beta", "gone"});
    QStringList titles;
    for (auto* s : rig.page->sections()) titles.append(settings::sectionTitle(s->kind()));
    QCOMPARE(titles, (QStringList{"Vocabularies", "Imports", "Mappings", "Table layouts", "Checklists"}));
    auto* tables = rig.page->section(pb::DEFINITION_TYPE_TABLE);
    QVERIFY(tables->loadingLabel()->isHidden());
    // An active label that is not available has no row.
    QCOMPARE(rows(tables), (QStringList{"alpha=off", "beta=on"}));
    // Kinds without lists (no server) stay "loading".
    QVERIFY(rig.page->section(pb::DEFINITION_TYPE_VOCAB)->loadingLabel()->isVisible());
    QCOMPARE(rig.page->tabs()->tabText(0), QStringLiteral("Definitions"));
    QCOMPARE(rig.page->tabs()->tabText(1), QStringLiteral("About"));
    QCOMPARE(rig.page->excludeSystemFiles()->accessibleName(), QStringLiteral("Leave out system files when adding"));
  }

  // Qt Test runs the function of the same name without "_data" once for each row added here. The
  // part before the colon is put together by the section; the rest is the service's error text.
  void refusedChangePutsTheSwitchBack_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expectedLine");
    QTest::newRow("turn on") << "alpha" << "Could not activate alpha: not connected to the server; restart it from the banner at the top";
    QTest::newRow("turn off") << "beta" << "Could not deactivate beta: not connected to the server; restart it from the banner at the top";
  }
  void refusedChangePutsTheSwitchBack() {
    QFETCH(QString, label);
    QFETCH(QString, expectedLine);
    Rig rig;
    rig.show(pb::DEFINITION_TYPE_CHECKLIST, {"alpha", "beta"}, {"beta"});
    auto* section = rig.page->section(pb::DEFINITION_TYPE_CHECKLIST);
    const bool before = section->model()->isOn(label);
    // Rows follow the available list {"alpha", "beta"}, so the label gives the row number.
    const int row = label == "alpha" ? 0 : 1;
    // A click on the row turns the switch.
    QListView* view = section->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(section->model()->index(row)).center());
    // The switch has moved but the refusal has not been handled yet. The next check runs the event
    // loop until the answer puts the switch back.
    QCOMPARE(section->model()->isOn(label), !before);
    QTRY_COMPARE(section->model()->isOn(label), before);
    QVERIFY(section->problemLine()->isVisible());
    QCOMPARE(section->problemLine()->text(), expectedLine);
  }

  // Uses the model alone, with nobody connected to `toggled`, so the test itself decides when the
  // change counts as answered.
  void serverListsWinExceptWhileAChangeIsOnItsWay() {
    settings::DefinitionSwitchModel model;
    model.setEntries({{"a", false}, {"b", true}});
    // Moves "a" to on and marks it pending; "b" stays free to follow the server.
    QVERIFY(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));
    // The server's old answer arrives while the change of "a" is on its way.
    model.setEntries({{"a", false}, {"b", false}});
    QVERIFY(model.isOn("a"));
    QVERIFY(!model.isOn("b"));
    // From here "a" is no longer pending, so the same list that was held off above now turns it
    // off.
    model.settle("a");
    model.setEntries({{"a", false}, {"b", false}});
    QVERIFY(!model.isOn("a"));
  }

  // The store and the rig are declared before the page and so outlive it, as its references and
  // pointers need. The page is never shown: the kept value is applied while it is built.
  void systemFilesSwitchReachesTheServiceAndIsKept() {
    QTemporaryDir dir;
    QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
    store.setValue(settings::kExcludeSystemFilesKey, true);
    Rig rig;
    rig.lists.availableDefinitionsProvider(pb::DEFINITION_TYPE_TABLE)->setData({});
    // The empty opener is replaced by the page's default, and the missing last field leaves the
    // virus scan tab out.
    settings::SettingsPage page(settings::SettingsPageDeps{rig.service, rig.lists, {}, {}, &store});
    // The kept position is handed to the service when the page is built.
    QVERIFY(page.excludeSystemFiles()->isChecked());
    QVERIFY(rig.service.excludeSystemFiles());
    // One click must reach both places: the service for this run and the store for the next.
    page.excludeSystemFiles()->click();
    QVERIFY(!rig.service.excludeSystemFiles());
    QCOMPARE(store.value(settings::kExcludeSystemFilesKey).toBool(), false);
  }

  void virusScanTabShowsTheServersSettingsAndKeepsRefusedEdits() {
    Rig rig;
    settings::VirusScanSettingsCell cell(nullptr, rig.revisions);
    pb::VirusScanSettings server;
    server.set_database("/var/lib/clamav");
    // 100 << 20 is 104857600 bytes, which the field shows as 100.
    server.set_max_file_size(100 << 20);
    // Zero stands for "no limit" and is shown as those words instead of a number.
    server.set_max_scan_size(0);
    server.set_max_recursion(17);
    server.set_max_scan_time(1500);  // shown as whole seconds, rounded up
    cell.setData(server);
    settings::SettingsPage page(settings::SettingsPageDeps{rig.service, rig.lists, {}, {}, nullptr, &cell});
    page.show();
    settings::VirusScanSection* tab = page.virusScan();
    QVERIFY(tab);
    QCOMPARE(page.tabs()->tabText(3), QStringLiteral("Virus scan"));
    QCOMPARE(tab->database()->text(), QStringLiteral("/var/lib/clamav"));
    QCOMPARE(tab->maxFileSize()->value(), 100);
    QCOMPARE(tab->maxScanSize()->text(), QStringLiteral("no limit"));
    QCOMPARE(tab->maxScanTime()->value(), 2);
    QVERIFY(!tab->saveButton()->isEnabled());

    tab->maxRecursion()->setValue(3);
    QVERIFY(tab->saveButton()->isEnabled());
    // The edited settings are read back from the fields, so the time shown as 2 seconds returns as
    // 2000 and not as the 1500 the server gave, while the file size comes back unchanged.
    const pb::VirusScanSettings sent = tab->edited();
    QCOMPARE(sent.max_file_size(), qint64(100) << 20);
    QCOMPARE(sent.max_recursion(), 3);
    QCOMPARE(sent.max_scan_time(), 2000);
    // No server: the save is refused, the edit stays and can be sent again.
    tab->saveButton()->click();
    QTRY_VERIFY(tab->saveButton()->isEnabled());
    // The server's settings arrive again with a recursion of 17; the unsaved 3 must not be
    // overwritten.
    cell.setData(server);
    QCOMPARE(tab->maxRecursion()->value(), 3);
  }

  void aboutShowsVersionAndOpensTheDataDirectory() {
    Rig rig;
    rig.show(pb::DEFINITION_TYPE_TABLE, {}, {});
    QCOMPARE(rig.page->versionLabel()->text(), QStringLiteral("0.0.4.0"));
    QVERIFY(rig.page->dataDirectoryLink()->text().contains("/data/dir"));
    // Emits the signal directly instead of clicking on the text. The rig's opener only records the
    // path, so no desktop folder opens during the test.
    emit rig.page->dataDirectoryLink()->linkActivated(QStringLiteral("open"));
    QCOMPARE(rig.opened, QStringLiteral("/data/dir"));
  }
};

// Supplies main() with the application object that widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
