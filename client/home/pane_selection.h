#pragma once
// Which page of the home frame is shown (`paneSelectionProvider`). Pages need no stale marks:
// a hidden page does not watch its server-data cells, so an edit only marks them stale
// (service/revisions.h) and they fetch when the page is shown again.
#include "state/state_cell.h"

namespace sorrelby::home {

enum Pane { kWorkspace = 0, kAnalysis = 1, kDataEntry = 2, kChecklists = 3, kGlobal = 4, kTasks = 5, kSettings = 6 };

struct PaneState {
  int state = 0;
  bool operator==(const PaneState&) const = default;
};

class PaneSelection : public state::StateCell<PaneState> {
 public:
  using StateCell::StateCell;
  // Switches to `index`.
  void paneChanged(int index) { set(PaneState{index}); }
};

}  // namespace sorrelby::home
