#pragma once
// What a drop onto a workspace tree would do, decided from the dragged data and the record
// under the pointer alone (so the cursor can say "no" before the drop):
//   files and folders from the file manager onto the input tree  -> add them (Add content)
//   input records onto the output tree                             -> link them below the folder
//   output records onto the output tree                            -> move them into the folder
// The folder is the record under the pointer when it holds records, else its parent; the
// output root over empty space. Anything else (records onto the input tree, files onto the
// output tree, a folder onto itself or below itself) is no drop.
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::workspace {

// The MIME type of dragged workspace records: "input" or "output", then the ids.
inline constexpr char kRecordsMime[] = "application/x-sorrelby-records";

QMimeData* recordsMime(bool fromOutput, const QList<int>& ids);

// True for the kinds of record that hold others.
bool holdsRecords(::sorrelby::v1::RecordType typ);

struct DropTarget {
  int id = -1;  // the record under the pointer; -1 over empty space
  ::sorrelby::v1::RecordType typ = ::sorrelby::v1::RECORD_TYPE_UNSPECIFIED;
  QList<int> ancestors;  // from its parent up to the root
};

struct DropPlan {
  enum class Kind { None, AddFiles, Link, Move };
  Kind kind = Kind::None;
  int folder = -1;  // Link, Move: the record they go below (-1: the output root)
  QStringList paths;  // AddFiles
  QList<int> ids;  // Link, Move
  bool possible() const { return kind != Kind::None; }
};

DropPlan planDrop(bool outputTree, const QMimeData* mime, const DropTarget& target);

}  // namespace sorrelby::workspace
