/*
 * Builds the form for the virus scan limits and moves values between its fields and the settings
 * message. While active, the section watches the settings cell, and an answer with data goes
 * through fill into the fields. Two flags keep the directions apart: filling_ stops fill from
 * looking like a user's edit, and edited_ stops an answer from overwriting one. Save sends
 * edited() to the service, and success clears edited_ so that answers are shown again.
 */
#include "settings/virus_scan_section.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/note_label.h"

namespace sorrelby::settings {

namespace pb = ::sorrelby::v1;

namespace {

// The 64-bit type matters: the largest size a box allows, 4000, times this is 4194304000, too much
// for a 32-bit int.
constexpr qint64 kMB = 1 << 20;

// Zero must stay the minimum, because QSpinBox shows the special text, here "no limit", in place
// of its lowest value.
QSpinBox* limitBox(const QString& accessibleName, const QString& suffix, int max) {
  auto* box = new QSpinBox;
  box->setRange(0, max);
  box->setSuffix(suffix);
  box->setSpecialValueText(QStringLiteral("no limit"));
  box->setAccessibleName(accessibleName);
  return box;
}

}  // namespace

VirusScanSection::VirusScanSection(service::WorkspaceService& service, VirusScanSettingsCell* settings, QWidget* parent)
    : QWidget(parent), service_(service), settings_(settings) {
  setAccessibleName(QStringLiteral("Virus scan"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 16, 8, 12);
  auto* form = new QFormLayout;
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(10);
  database_ = new QLineEdit;
  database_->setAccessibleName(QStringLiteral("Signature database folder"));
  database_->setMinimumWidth(320);
  form->addRow(QStringLiteral("Signature database folder:"), database_);
  fileSize_ = limitBox(QStringLiteral("Largest file scanned"), QStringLiteral(" MB"), 4000);
  form->addRow(QStringLiteral("Largest file scanned:"), fileSize_);
  scanSize_ = limitBox(QStringLiteral("Most data scanned in one file"), QStringLiteral(" MB"), 4000);
  form->addRow(QStringLiteral("Most data scanned in one file:"), scanSize_);
  recursion_ = limitBox(QStringLiteral("Deepest archive nesting"), QStringLiteral(" levels"), 255);
  form->addRow(QStringLiteral("Deepest archive nesting:"), recursion_);
  scanTime_ = limitBox(QStringLiteral("Longest scan of one file"), QStringLiteral(" s"), 3600);
  form->addRow(QStringLiteral("Longest scan of one file:"), scanTime_);
  outer->addLayout(form);

  outer->addWidget(noteLabel(QStringLiteral(
      "The signatures come from Debian's clamav-freshclam package, which keeps /var/lib/clamav up to date. "
      "A file over a limit is marked \"not scanned\" with the reason, never \"clean\".")));

  auto* row = new QHBoxLayout;
  save_ = new QPushButton(QStringLiteral("Save"));
  save_->setAccessibleName(QStringLiteral("Save virus scan settings"));
  save_->setEnabled(false);
  row->addWidget(save_);
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);

  auto changed = [this] {
    edited_ = true;
    save_->setEnabled(true);
  };
  // textEdited is not sent for setText, so only the spin boxes, whose valueChanged also follows
  // setValue, need the filling_ check.
  connect(database_, &QLineEdit::textEdited, this, changed);
  for (QSpinBox* box : {fileSize_, scanSize_, recursion_, scanTime_})
    connect(box, &QSpinBox::valueChanged, this, [this, changed] {
      if (!filling_) changed();
    });
  connect(save_, &QPushButton::clicked, this, [this] {
    // Off while the answer is awaited, so a second click can't send the same values twice.
    save_->setEnabled(false);
    service_.setVirusScanSettings(edited(), [this](const service::EditResult& result) {
      // Saved: the next answer of the cell is what the fields show. Failed: keep the edits.
      if (result.ok) edited_ = false;
      else save_->setEnabled(true);
    });
  });
}

pb::VirusScanSettings VirusScanSection::edited() const {
  pb::VirusScanSettings s;
  s.set_database(database_->text().trimmed().toStdString());
  s.set_max_file_size(fileSize_->value() * kMB);
  s.set_max_scan_size(scanSize_->value() * kMB);
  s.set_max_recursion(recursion_->value());
  s.set_max_scan_time(qint64(scanTime_->value()) * 1000);
  return s;
}

void VirusScanSection::fill(const pb::VirusScanSettings& s) {
  if (edited_) return;
  filling_ = true;
  database_->setText(QString::fromStdString(s.database()));
  // Limits below one unit show as the smallest one, never as "no limit".
  auto units = [](qint64 v, qint64 unit) { return int(v == 0 ? 0 : qMax<qint64>(1, (v + unit - 1) / unit)); };
  // Rounded up to whole units: 1 byte shows as 1 MB, 26214401 bytes (25 MB and one byte) as 26,
  // and 0 stays 0.
  fileSize_->setValue(units(s.max_file_size(), kMB));
  scanSize_->setValue(units(s.max_scan_size(), kMB));
  recursion_->setValue(int(s.max_recursion()));
  scanTime_->setValue(units(s.max_scan_time(), 1000));
  filling_ = false;
}

void VirusScanSection::setActive(bool active) {
  if (!active || !settings_) {
    watch_.reset();
    return;
  }
  // The new watch is counted before the assignment releases an old one, so activating twice does
  // not drop the cell's count to zero. Loading and error states leave the fields as they are.
  watch_ = state::Watch(settings_, this, [this] {
    if (settings_->peek().hasData()) fill(settings_->peek().data);
  });
  // The callback runs only on a change, so data the cell already holds has to be filled in here.
  if (settings_->value().hasData()) fill(settings_->peek().data);
}

}  // namespace sorrelby::settings
