/*
 * Counts watchers and acts only when the first arrives or the last leaves.
 */
#include "state/cell.h"

namespace sorrelby::state {

void Cell::addListener() {
  if (++listeners_ == 1) firstListener();
}

void Cell::removeListener() {
  if (listeners_ > 0 && --listeners_ == 0) emit unwatched();
}

}  // namespace sorrelby::state
