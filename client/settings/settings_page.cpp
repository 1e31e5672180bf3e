/*
 * Builds the Settings tabs and ties their controls to the workspace service, the definition lists
 * and the stored settings. The constructor makes every tab at once, and the tab helpers fill the
 * member pointers that the accessors return. Each stored switch follows one path: read the kept
 * value, set the switch, hand the value to the service, and only then connect the handler that
 * passes on later changes. Show and hide events turn the watching sections on and off. The
 * service, the lists and the optional settings store are held by reference or pointer and must
 * outlive the page.
 */
#include "settings/settings_page.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "client/connection.h"
#include "settings/definition_section.h"
#include "settings/note_label.h"
#include "settings/switch_look.h"
#include "settings/virus_scan_section.h"
#include "workspacefile/settings_keys.h"

namespace sorrelby::settings {

namespace pb = ::sorrelby::v1;

SettingsPage::SettingsPage(SettingsPageDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setAccessibleName(QStringLiteral("Settings"));
  // Filled in before the tabs are built, so the link handler can call it without checking for an
  // empty function.
  if (!deps_.openFolder)
    deps_.openFolder = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("settingsTabs"));
  tabs_->setTabsClosable(false);
  tabs_->setDocumentMode(true);
  tabs_->tabBar()->setExpanding(true);
  tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 160px; padding: 6px 12px; }"));
  tabs_->addTab(definitionsTab(), QStringLiteral("Definitions"));
  tabs_->addTab(aboutTab(), QStringLiteral("About"));
  tabs_->addTab(addingTab(), QStringLiteral("Adding content"));
  // Without this cell the tab is missing and "Workspace" moves from index 4 to 3, so code should
  // not rely on fixed positions from here on.
  if (deps_.virusScan) {
    virusScan_ = new VirusScanSection(deps_.service, deps_.virusScan);
    tabs_->addTab(virusScan_, QStringLiteral("Virus scan"));
  }
  tabs_->addTab(workspaceTab(), QStringLiteral("Workspace"));
  layout->addWidget(tabs_, 1);
}

// Returns null for a kind that has no section on the page.
DefinitionSection* SettingsPage::section(pb::DefinitionType kind) const {
  for (DefinitionSection* s : sections_)
    if (s->kind() == kind) return s;
  return nullptr;
}

QWidget* SettingsPage::definitionsTab() {
  auto* scroll = new QScrollArea;
  scroll->setAccessibleName(QStringLiteral("Definitions"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(8, 12, 8, 12);
  auto* heading = new QLabel(QStringLiteral("Activate definitions"));
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  font.setBold(true);
  heading->setFont(font);
  layout->addWidget(heading);
  // This order is the order on screen, and the page's test checks it.
  for (pb::DefinitionType kind : {pb::DEFINITION_TYPE_VOCAB, pb::DEFINITION_TYPE_IMPORT, pb::DEFINITION_TYPE_MAPPING,
                                  pb::DEFINITION_TYPE_TABLE, pb::DEFINITION_TYPE_CHECKLIST}) {
    auto* section = new DefinitionSection(kind, deps_.definitions, deps_.service);
    sections_.append(section);
    // The layout makes the section a child of `body`, which owns it; `sections_` only keeps plain
    // pointers.
    layout->addWidget(section);
  }
  layout->addStretch(1);
  scroll->setWidget(body);
  return scroll;
}

QWidget* SettingsPage::aboutTab() {
  auto* tab = new QWidget;
  tab->setAccessibleName(QStringLiteral("About"));
  auto* outer = new QVBoxLayout(tab);
  outer->setContentsMargins(8, 16, 8, 12);
  auto* form = new QFormLayout;
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(10);
  version_ = new QLabel(QString::fromLatin1(client::kAcceptedVersion));
  version_->setObjectName(QStringLiteral("version"));
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("Version:"), version_);

  link_ = new QLabel;
  link_->setObjectName(QStringLiteral("dataDirectory"));
  link_->setAccessibleName(QStringLiteral("Configuration folder"));
  link_->setTextFormat(Qt::RichText);
  link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The label shows rich text, so the path is escaped: a folder named "a&b" would otherwise be
  // read as markup. The "open" target is only a trigger; the handler takes the folder from
  // `deps_`.
  link_->setText(QStringLiteral("<a href=\"open\">%1</a>").arg(deps_.dataDirectory.toHtmlEscaped()));
  link_->setToolTip(QStringLiteral("Open the folder that holds the configuration and the definitions"));
  // QLabel does not open links itself unless told to, so the click arrives here as a signal. With
  // an empty data directory nothing is opened.
  connect(link_, &QLabel::linkActivated, this, [this] {
    // Whether the desktop could open it is not ours to report.
    if (!deps_.dataDirectory.isEmpty()) deps_.openFolder(deps_.dataDirectory);
  });
  form->addRow(QStringLiteral("Configuration:"), link_);
  outer->addLayout(form);
  outer->addStretch(1);
  return tab;
}

QWidget* SettingsPage::workspaceTab() {
  auto* tab = new QWidget;
  tab->setAccessibleName(QStringLiteral("Workspace"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(8, 16, 8, 12);
  autosave_ = new SwitchButton(QStringLiteral("Keep the workspace saved automatically"));
  autosave_->setObjectName(QStringLiteral("autosave"));
  // On when there is no store or no kept value; only a stored "false" starts it off.
  const bool on = !deps_.settings || deps_.settings->value(QLatin1String(workspacefile::kAutosaveKey), true).toBool();
  autosave_->setChecked(on);
  // The switch is set before the handler is connected, so its starting position reaches the
  // service only through this call, and reading the setting does not write it back.
  deps_.service.workspaceFile(on);
  connect(autosave_, &QAbstractButton::toggled, this, [this](bool checked) {
    deps_.service.workspaceFile(checked);
    if (deps_.settings) deps_.settings->setValue(QLatin1String(workspacefile::kAutosaveKey), checked);
  });
  layout->addWidget(autosave_);
  auto* note = new QLabel(QStringLiteral(
      "When on, every change is written a few seconds after it is made: into the workspace's file once it has "
      "been saved, until then into a recovery file that is offered at the next start if Sorrelby stops "
      "unexpectedly."));
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);
  return tab;
}

QWidget* SettingsPage::addingTab() {
  auto* tab = new QWidget;
  tab->setAccessibleName(QStringLiteral("Adding content"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(8, 16, 8, 12);
  exclude_ = new SwitchButton(QStringLiteral("Leave out system files when adding"));
  exclude_->setObjectName(QStringLiteral("excludeSystemFiles"));
  // The reverse of the autosave default: without a store or a kept value this starts off.
  const bool on = deps_.settings && deps_.settings->value(QLatin1String(kExcludeSystemFilesKey), false).toBool();
  exclude_->setChecked(on);
  // As with autosave, the handler is not connected yet, so the service has to be told here.
  deps_.service.setExcludeSystemFiles(on);
  connect(exclude_, &QAbstractButton::toggled, this, [this](bool checked) {
    deps_.service.setExcludeSystemFiles(checked);
    // Without a store the service still follows the switch, but the choice is not written
    // anywhere.
    if (deps_.settings) deps_.settings->setValue(QLatin1String(kExcludeSystemFilesKey), checked);
  });
  layout->addWidget(exclude_);
  layout->addWidget(noteLabel(QStringLiteral(
      "When on, adding folders and archives skips operating-system clutter such as Thumbs.db, desktop.ini, "
      ".DS_Store, ._ files, $RECYCLE.BIN, .Trashes, .Spotlight-V100, .fseventsd and .TemporaryItems.")));
  layout->addStretch(1);
  return tab;
}

// Changes only the text, not what is visible: a section already showing its lists keeps them, and
// the text appears once refresh() brings the loading label up.
void SettingsPage::setUnavailable(const QString& why) {
  for (DefinitionSection* section : sections_)
    section->loadingLabel()->setText(why.isEmpty() ? QStringLiteral("loading") : why);
}

void SettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // This follows the page and not the chosen tab, so the definition sections also watch while
  // another tab is in front.
  for (DefinitionSection* s : sections_) s->setActive(true);
  if (virusScan_) virusScan_->setActive(true);
}

void SettingsPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Ends the watches, so lists that change while the page is hidden cause no work here; the next
  // show event reads them again.
  for (DefinitionSection* s : sections_) s->setActive(false);
  if (virusScan_) virusScan_->setActive(false);
}

}  // namespace sorrelby::settings
