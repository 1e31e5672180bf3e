/*
 * Bumps each revision except Settings, in one call on the service's shared Revisions.
 */
#include "service/refresh.h"

namespace sorrelby::service {

void refreshAll(WorkspaceService& service) {
  service.revisions().bump(
      {Rev::InputGraph, Rev::OutputGraph, Rev::UnlinkedGraph, Rev::Metadata, Rev::Definitions, Rev::Jobs});
}

}  // namespace sorrelby::service
