/*
 * Computes the lock flags in a single pass from the first step to the last.
 */
#include "checklist/checklist_locks.h"

namespace sorrelby::checklist {

QList<bool> lockedList(const QList<bool>& depends, const QList<bool>& ticks) {
  QList<bool> locked;
  bool earlierTicked = true;
  bool barrier = false;
  for (int i = 0; i < ticks.size(); ++i) {
    const bool ticked = ticks[i];
    if (!ticked && barrier) {
      locked.append(true);
      continue;
    }
    bool lock = false;
    if (depends.value(i) && !earlierTicked) {
      lock = !ticked;
      // Set even when this step is itself ticked: depends 0,0,1,0 with ticks 1,0,1,0 gives locks
      // 0,0,0,1, so the third step is free yet locks the fourth.
      barrier = true;
    }
    if (!ticked) earlierTicked = false;
    locked.append(lock);
  }
  return locked;
}

}  // namespace sorrelby::checklist
