/*
 * Keeps one entry per key and sends its text when the entry's single-shot timer fires or sendNow
 * is called. A timer exists exactly while a write waits, so change creates or restarts it, and
 * sendNow and forget take it away. Replies are matched to entries by key and sequence number,
 * since an entry may be changed or forgotten while its request is under way.
 */
#include "dataentry/pending_writes.h"

#include <QPointer>

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

PendingWrites::PendingWrites(service::WorkspaceService& service, int delayMs, QObject* parent)
    : QObject(parent), service_(service), delayMs_(delayMs) {}

void PendingWrites::change(const QByteArray& key, const QString& text, const pb::UpdateFieldRequest& request) {
  Entry& entry = entries_[key];
  entry.text = text;
  entry.request = request;
  entry.seq = nextSeq_++;
  entry.confirmed = false;
  // Typing over a pasted cell is an edit of its own, so it leaves the group of the earlier paste.
  entry.group = {};
  if (!entry.timer) {
    entry.timer = std::make_unique<QTimer>();
    entry.timer->setSingleShot(true);
    connect(entry.timer.get(), &QTimer::timeout, this, [this, key] { sendNow(key); });
  }
  entry.timer->start(delayMs_);
}

void PendingWrites::write(const QByteArray& key, const QString& text, const pb::UpdateFieldRequest& request,
                          const service::EditGroup& group) {
  change(key, text, request);
  // This must follow change, which clears the group, and come before sendNow, which passes it on.
  entries_[key].group = group;
  sendNow(key);
}

void PendingWrites::sendNow(const QByteArray& key) {
  auto it = entries_.find(key);
  // Without a timer nothing waits, so a repeated call sends nothing twice.
  if (it == entries_.end() || !it->second.timer) return;
  Entry& entry = it->second;
  // Deleted later: this may run inside the timer's own signal.
  entry.timer.release()->deleteLater();
  pb::UpdateFieldRequest request = entry.request;
  request.mutable_field()->set_value(entry.text.toStdString());
  const quint64 seq = entry.seq;
  QPointer<PendingWrites> self(this);
  service_.updateField(request, [self, key, seq](const service::EditResult& result) {
    if (!self) return;
    auto e = self->entries_.find(key);
    // The numbers come from one counter for all entries. If text 7 is sent and the user then types
    // text 8, the reply for 7 is dropped; an entry forgotten and created again also gets a new
    // number, so an old reply cannot mark it.
    if (e == self->entries_.end() || e->second.seq != seq) return;  // typed again since
    e->second.failed = !result.ok;
    e->second.error = result.error;
    e->second.confirmed = result.ok;
    emit self->entryChanged(key);
  }, entry.group);
  emit entryChanged(key);
}

void PendingWrites::forget(const QByteArray& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  if (QTimer* timer = it->second.timer.release()) {
    timer->stop();
    timer->deleteLater();
  }
  entries_.erase(it);
}

const PendingWrites::Entry* PendingWrites::find(const QByteArray& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

int PendingWrites::pendingCount() const {
  int n = 0;
  for (const auto& [key, entry] : entries_) n += entry.pending() ? 1 : 0;
  return n;
}

}  // namespace sorrelby::dataentry
