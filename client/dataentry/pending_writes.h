#pragma once
// Write-behind of typed values, one entry per edited cell: the latest text and the UpdateField
// that writes it. Each change restarts the cell's delay (500 ms); when it runs out the text is
// sent through the workspace service, so a burst of typing is one write. The entry keeps the
// text until its owner forgets it: a failed write marks it (`failed`, `error`) with the text
// kept, a successful one marks it `confirmed` (unless the text changed meanwhile).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>

#include "service/workspace_service.h"

namespace sorrelby::dataentry {

class PendingWrites : public QObject {
  Q_OBJECT
 public:
  struct Entry {
    QString text;
    ::sorrelby::v1::UpdateFieldRequest request;  // the value is set when sent
    quint64 seq = 0;  // grows with every change of the text
    std::unique_ptr<QTimer> timer;  // set while a write waits
    bool confirmed = false;
    bool failed = false;
    QString error;
    service::EditGroup group;  // the paste or fill it belongs to, if any
    bool pending() const { return timer != nullptr; }
  };

  PendingWrites(service::WorkspaceService& service, int delayMs, QObject* parent = nullptr);

  // The user changed the cell `key` to `text`; `request` says where it goes.
  void change(const QByteArray& key, const QString& text, const ::sorrelby::v1::UpdateFieldRequest& request);
  // Sends a waiting write at once.
  void sendNow(const QByteArray& key);
  // One cell of a range written at once (paste, fill down, clear), as part of `group`.
  void write(const QByteArray& key, const QString& text, const ::sorrelby::v1::UpdateFieldRequest& request,
             const service::EditGroup& group);
  // Forgets the entry; a waiting write is dropped.
  void forget(const QByteArray& key);
  const Entry* find(const QByteArray& key) const;
  int pendingCount() const;
  template <class F>
  void forEach(F&& f) const {
    for (const auto& [key, entry] : entries_) f(key, entry);
  }

 signals:
  // An entry's state changed (sent, confirmed, failed).
  void entryChanged(const QByteArray& key);

 private:
  service::WorkspaceService& service_;
  int delayMs_;
  std::map<QByteArray, Entry> entries_;
  quint64 nextSeq_ = 1;
};

}  // namespace sorrelby::dataentry
