#pragma once
// Revisions of the server data the client shows. A revision is a counter cell: the workspace
// service (service/workspace_service.h) bumps it after a successful edit of that data, and every
// cell that shows such data declares the revisions it reads (`AsyncCell::reads`). A bump
// invalidates those cells: the watched ones fetch again at once, the others only mark
// themselves stale and fetch when next watched. Nothing else invalidates server-data cells.
//
//   InputGraph     records, names and order of the input tree
//   OutputGraph    records, names and order of the output tree
//   UnlinkedGraph  the removed records
//   Metadata       any record's metadata, the schema record, and the feature reports
//   Definitions    the available and active definition lists of every kind
//   Jobs           the jobs the client started: one started, one ended
//   Settings       the server's settings (the virus scan's database folder and limits)
#include <QObject>
#include <array>
#include <initializer_list>

#include "state/cell.h"

namespace sorrelby::service {

enum class Rev { InputGraph, OutputGraph, UnlinkedGraph, Metadata, Definitions, Jobs, Settings };
inline constexpr int kRevisionCount = 7;

// A set of revisions, as the edits table names them.
class Revs {
 public:
  constexpr Revs() = default;
  constexpr Revs(std::initializer_list<Rev> list) {
    for (Rev r : list) bits_ |= bit(r);
  }
  constexpr bool has(Rev r) const { return bits_ & bit(r); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Revs operator|(Revs other) const { return fromBits(bits_ | other.bits_); }
  constexpr bool operator==(const Revs&) const = default;

 private:
  static constexpr unsigned bit(Rev r) { return 1u << static_cast<unsigned>(r); }
  static constexpr Revs fromBits(unsigned bits) {
    Revs r;
    r.bits_ = bits;
    return r;
  }
  unsigned bits_ = 0;
};

// One revision: its value only ever grows; every bump is a change.
class RevisionCell : public state::Cell {
  Q_OBJECT
 public:
  using Cell::Cell;
  quint64 value() const { return value_; }
  void bump() {
    ++value_;
    emit changed();
  }

 private:
  quint64 value_ = 0;
};

class Revisions {
 public:
  Revisions() = default;
  Revisions(const Revisions&) = delete;
  Revisions& operator=(const Revisions&) = delete;

  RevisionCell* cell(Rev r) { return &cells_[static_cast<int>(r)]; }
  quint64 value(Rev r) const { return cells_[static_cast<int>(r)].value(); }
  // Only the workspace service calls this.
  void bump(Revs revs) {
    for (int i = 0; i < kRevisionCount; ++i)
      if (revs.has(static_cast<Rev>(i))) cells_[i].bump();
  }

 private:
  std::array<RevisionCell, kRevisionCount> cells_;
};

const char* revisionName(Rev r);

}  // namespace sorrelby::service
