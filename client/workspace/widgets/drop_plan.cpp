/*
 * Turns a drag into text and back into a decision: recordsMime writes the side and the ids, and
 * planDrop splits the same text again on the receiving tree. A plan's kind is set last, so a
 * return before that point means no drop, even if some ids were already collected.
 */
#include "workspace/widgets/drop_plan.h"

#include <QUrl>

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

// For ids 7 and 9 from the output tree the bytes are "output 7 9". The object has no parent, so
// the caller owns it.
QMimeData* recordsMime(bool fromOutput, const QList<int>& ids) {
  QByteArray bytes = fromOutput ? "output" : "input";
  for (int id : ids) bytes += ' ' + QByteArray::number(id);
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kRecordsMime), bytes);
  return mime;
}

bool holdsRecords(pb::RecordType typ) {
  switch (typ) {
    case pb::RECORD_TYPE_ROOT:
    case pb::RECORD_TYPE_DIRECTORY:
    case pb::RECORD_TYPE_VIRTUAL_DIRECTORY:
    case pb::RECORD_TYPE_VIRTUAL_ARCHIVE:
    case pb::RECORD_TYPE_VIRTUAL_GROUPING:
    case pb::RECORD_TYPE_ARCHIVE_DIRECTORY: return true;
    default: return false;
  }
}

DropPlan planDrop(bool outputTree, const QMimeData* mime, const DropTarget& target) {
  DropPlan plan;
  if (!mime) return plan;
  if (!outputTree) {
    // Only local files and folders can be added.
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile() && !url.toLocalFile().isEmpty()) plan.paths.append(url.toLocalFile());
    if (!plan.paths.isEmpty()) plan.kind = DropPlan::Kind::AddFiles;
    return plan;
  }
  const QList<QByteArray> words = mime->data(QString::fromLatin1(kRecordsMime)).split(' ');
  // Missing data splits into one empty word, so the size check also turns away drags of another
  // type.
  if (words.size() < 2 || (words[0] != "input" && words[0] != "output")) return plan;
  for (qsizetype i = 1; i < words.size(); ++i) {
    bool ok = false;
    const int id = words[i].toInt(&ok);
    if (!ok || id <= 2) return plan;  // the roots never move
    plan.ids.append(id);
  }
  // Into the folder under the pointer, or beside the record under it.
  QList<int> chain = target.ancestors;
  if (target.id >= 0) {
    if (holdsRecords(target.typ)) {
      plan.folder = target.id;
      // The folder joins its own ancestors so that dropping it onto itself is refused too.
      chain.prepend(target.id);
    } else {
      plan.folder = target.ancestors.value(0, -1);
    }
  }
  if (plan.folder == 2) plan.folder = -1;  // the output root
  const bool move = words[0] == "output";
  // A folder cannot go into itself or below itself.
  if (move)
    for (int id : plan.ids)
      if (chain.contains(id)) return DropPlan{};
  plan.kind = move ? DropPlan::Kind::Move : DropPlan::Kind::Link;
  return plan;
}

}  // namespace sorrelby::workspace
