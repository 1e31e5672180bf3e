#pragma once
// Choosing a checklist to load: the shared load dialog over the active checklist labels;
// "Confirm" reads the chosen one (GetDefinition, a read) and hands its steps on. A read that
// fails keeps the dialog open with one line saying why.
#include "checklist/checklist_page.h"
#include "client/rpc_client.h"
#include "settings/definition_lists.h"

namespace sorrelby::checklist {

ChecklistChooser dialogChooser(client::RpcClient* rpc, settings::DefinitionLists& definitions);

}  // namespace sorrelby::checklist
