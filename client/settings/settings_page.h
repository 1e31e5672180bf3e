#pragma once
// The Settings pane: a "Definitions" tab with one section of switches per definition kind, an
// "About" tab with the client's version and the server's data directory (a link that opens
// the folder), an "Adding content" tab with the switch that leaves system files out of
// every add (kept between runs, and handed to the workspace service when the page is built),
// a "Virus scan" tab with the signature database folder and the scan limits,
// and a "Workspace" tab with the autosave switch (on unless turned off; handed to the server
// when the page is built and whenever it changes).
// The definition sections watch their lists only while the page is on screen.
#include <QWidget>
#include <functional>

#include "service/workspace_service.h"
#include "settings/definition_lists.h"
#include "settings/virus_scan_settings_cell.h"

class QLabel;
class QSettings;
class QTabWidget;

namespace sorrelby::settings {

class DefinitionSection;
class VirusScanSection;
class SwitchButton;

struct SettingsPageDeps {
  service::WorkspaceService& service;  // activation and the add options
  DefinitionLists& definitions;        // available and active labels per kind
  QString dataDirectory;               // the server's data directory, from its About answer
  // Opens a local folder with the desktop's handler; tests replace it.
  std::function<void(const QString& path)> openFolder;
  // Where the add options are kept between runs; none keeps them for this run only.
  QSettings* settings = nullptr;
  // virusScanSettingsProvider; none leaves the "Virus scan" tab out.
  VirusScanSettingsCell* virusScan = nullptr;
};

// The key under which "Leave out system files when adding" is kept.
inline constexpr const char* kExcludeSystemFilesKey = "adding/excludeSystemFiles";

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(SettingsPageDeps deps, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  QList<DefinitionSection*> sections() const { return sections_; }
  DefinitionSection* section(::sorrelby::v1::DefinitionType kind) const;
  QLabel* dataDirectoryLink() const { return link_; }
  QLabel* versionLabel() const { return version_; }
  SwitchButton* excludeSystemFiles() const { return exclude_; }
  SwitchButton* autosave() const { return autosave_; }
  // Says why the lists cannot come (the server is gone) where they would show; empty goes
  // back to "loading".
  void setUnavailable(const QString& why);
  VirusScanSection* virusScan() const { return virusScan_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* definitionsTab();
  QWidget* aboutTab();
  QWidget* addingTab();
  QWidget* workspaceTab();

  SettingsPageDeps deps_;
  QTabWidget* tabs_;
  QList<DefinitionSection*> sections_;
  QLabel* version_ = nullptr;
  QLabel* link_ = nullptr;
  SwitchButton* exclude_ = nullptr;
  VirusScanSection* virusScan_ = nullptr;
  SwitchButton* autosave_ = nullptr;
};

}  // namespace sorrelby::settings
