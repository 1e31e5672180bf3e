#pragma once
// "Refresh" (F5): the user asks to read everything again. Nothing changes on the server, so no
// call is sent: every revision moves, each watched cell fetches once more and every other cell
// when it is next watched.
#include "service/workspace_service.h"

namespace sorrelby::service {

void refreshAll(WorkspaceService& service);

}  // namespace sorrelby::service
