/*
 * Keeps the page in front together with marks for pages whose data is out of date. setDirty only
 * sets marks; paneChanged runs the functions registered through onRefresh when a marked page is
 * opened, then clears its mark.
 */
#include "home/pane_selection.h"

namespace sorrelby::home {

void PaneSelection::paneChanged(int index) {
  // Changes a copy, so the refresh functions run before the new state is set.
  PaneState next = value();
  if (index == kWorkspace && next.workspaceStale) {
    refresh(kWorkspace);
    next.workspaceStale = false;
  } else if (index == kAnalysis && next.analysisStale) {
    refresh(kAnalysis);
    next.analysisStale = false;
  } else if (index == kDataEntry && next.dataEntryStale) {
    refresh(kDataEntry);
    next.dataEntryStale = false;
  }
  next.state = index;
  set(next);
}

void PaneSelection::setDirty(std::optional<int> pane) {
  PaneState next = value();
  // No pane becomes -2, which falls to the last branch: all but the workspace are marked, whereas
  // -1 marks all three.
  const int p = pane.value_or(-2);
  if (p == 0) {
    next.workspaceStale = true;
  } else if (p == 1) {
    next.analysisStale = true;
  } else if (p == 2) {
    next.dataEntryStale = true;
  } else if (p == -1) {
    next.workspaceStale = next.analysisStale = next.dataEntryStale = true;
  } else {
    next.analysisStale = next.dataEntryStale = true;
  }
  set(next);
}

void PaneSelection::onRefresh(int pane, std::function<void()> refresh) { refreshers_.append({pane, std::move(refresh)}); }

void PaneSelection::refresh(int pane) {
  for (const auto& [p, fn] : refreshers_)
    if (p == pane && fn) fn();
}

}  // namespace sorrelby::home
