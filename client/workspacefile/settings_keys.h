#pragma once
// What the workspace's file actions keep between runs in the client's settings.

namespace sorrelby::workspacefile {

// Recently saved or opened files, newest first.
inline constexpr const char* kRecentKey = "workspace/recent";
// The file of the run that has not ended yet (offered again after a crash).
inline constexpr const char* kLastFileKey = "workspace/last";
// False while a run is under way: still false at the next start, it did not end normally.
inline constexpr const char* kCleanEndKey = "workspace/endedNormally";
// The autosave switch (on unless turned off).
inline constexpr const char* kAutosaveKey = "workspace/autosave";

}  // namespace sorrelby::workspacefile
