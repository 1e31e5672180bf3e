#pragma once
// Which page of the home frame is shown, and which hidden pages must fetch again when chosen.
#include <QList>
#include <functional>
#include <optional>

#include "state/state_cell.h"

namespace sorrelby::home {

enum Pane { kWorkspace = 0, kAnalysis = 1, kDataEntry = 2, kChecklists = 3, kGlobal = 4, kTasks = 5, kSettings = 6 };

struct PaneState {
  int state = 0;
  bool workspaceStale = false;
  bool analysisStale = false;
  bool dataEntryStale = false;
  bool operator==(const PaneState&) const = default;
};

class PaneSelection : public state::StateCell<PaneState> {
 public:
  using StateCell::StateCell;

  // Switches to `index`, first refreshing that page when it is marked stale.
  void paneChanged(int index);
  // Marks pages stale: 0 workspace, 1 analysis, 2 data entry, -1 all three, none (or anything
  // else) analysis and data entry.
  void setDirty(std::optional<int> pane = std::nullopt);
  // What refreshing a stale page means; registered by whoever owns that page's cells.
  void onRefresh(int pane, std::function<void()> refresh);

 private:
  void refresh(int pane);
  QList<std::pair<int, std::function<void()>>> refreshers_;
};

}  // namespace sorrelby::home
