#pragma once
// Which revisions each edit bumps once the server has answered it (the table is in
// service/workspace_service.h). Kept apart so the table is code in one place.
#include "service/revisions.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::service {

// At the end of a job of this kind, done or failed (a failed job keeps what it wrote).
// Jobs is bumped as well, at the start and at the end of every job.
Revs revisionsOfJob(::sorrelby::v1::JobType type);
// UpdateField: metadata, and the tree whose shown names live in that field.
Revs revisionsOfField(const ::sorrelby::v1::Field& field);
// Activating or deactivating a definition of this kind.
Revs revisionsOfDefinition(::sorrelby::v1::DefinitionType kind);

}  // namespace sorrelby::service
