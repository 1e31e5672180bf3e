#pragma once
// Which steps of a checklist are locked, from each step's `depends` flag and its tick. A step
// that depends on the ones before it is locked while any earlier step is unticked; once such a
// step has been met, every later unticked step is locked as well, dependent or not. A ticked
// step is never locked.
#include <QList>

namespace sorrelby::checklist {

// `depends` and `ticks` have one entry per step; the result has one lock per step.
QList<bool> lockedList(const QList<bool>& depends, const QList<bool>& ticks);

}  // namespace sorrelby::checklist
