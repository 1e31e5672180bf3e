#pragma once
// The "Virus scan" tab of the Settings page: the signature database folder and the limits of
// one file's scan, shown from `virusScanSettingsProvider` and saved through the workspace
// service. The fields follow the server's answer until the user edits one; Save sends them.
#include <QWidget>

#include "service/workspace_service.h"
#include "settings/virus_scan_settings_cell.h"
#include "state/watch.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace sorrelby::settings {

class VirusScanSection : public QWidget {
  Q_OBJECT
 public:
  VirusScanSection(service::WorkspaceService& service, VirusScanSettingsCell* settings, QWidget* parent = nullptr);

  QLineEdit* database() const { return database_; }
  QSpinBox* maxFileSize() const { return fileSize_; }      // MB, 0: no limit
  QSpinBox* maxScanSize() const { return scanSize_; }      // MB, 0: no limit
  QSpinBox* maxRecursion() const { return recursion_; }    // levels, 0: no limit
  QSpinBox* maxScanTime() const { return scanTime_; }      // seconds, 0: no limit
  QPushButton* saveButton() const { return save_; }
  // The settings as the fields hold them.
  ::sorrelby::v1::VirusScanSettings edited() const;

  // Watches the settings only while shown.
  void setActive(bool active);

 private:
  void fill(const ::sorrelby::v1::VirusScanSettings& s);

  service::WorkspaceService& service_;
  VirusScanSettingsCell* settings_;
  state::Watch watch_;
  QLineEdit* database_;
  QSpinBox* fileSize_;
  QSpinBox* scanSize_;
  QSpinBox* recursion_;
  QSpinBox* scanTime_;
  QPushButton* save_;
  bool edited_ = false;   // the user changed a field since the last fill or save
  bool filling_ = false;  // the fields are being set from the server's answer
};

}  // namespace sorrelby::settings
