#include "service/edit_revisions.h"

namespace sorrelby::service {

namespace pb = ::sorrelby::v1;

const char* revisionName(Rev r) {
  switch (r) {
    case Rev::InputGraph: return "InputGraph";
    case Rev::OutputGraph: return "OutputGraph";
    case Rev::UnlinkedGraph: return "UnlinkedGraph";
    case Rev::Metadata: return "Metadata";
    case Rev::Definitions: return "Definitions";
    case Rev::Jobs: return "Jobs";
    case Rev::Settings: return "Settings";
  }
  return "?";
}

Revs revisionsOfJob(pb::JobType type) {
  switch (type) {
    case pb::JOB_TYPE_ADD_CONTENT:
    case pb::JOB_TYPE_UNARCHIVE: return {Rev::InputGraph, Rev::Metadata};
    // The commit empties the output tree.
    case pb::JOB_TYPE_COMMIT: return {Rev::OutputGraph};
    // Output jobs add generated files (tables, sidecars, tag files) to the output tree.
    case pb::JOB_TYPE_TABLE_OUTPUT:
    case pb::JOB_TYPE_OPEX:
    case pb::JOB_TYPE_BAGIT: return {Rev::OutputGraph, Rev::Metadata};
    // Reads files on disk only; a save writes one and changes nothing in the workspace.
    case pb::JOB_TYPE_BAG_VALIDATE:
    case pb::JOB_TYPE_SAVE: return {};
    // Every record, both trees and the removed records are replaced.
    case pb::JOB_TYPE_OPEN: return {Rev::InputGraph, Rev::OutputGraph, Rev::UnlinkedGraph, Rev::Metadata};
    // Checksums, identifiers, formats, imports, mappings, fixity: metadata and reports.
    default: return {Rev::Metadata};
  }
}

Revs revisionsOfField(const pb::Field& field) {
  Revs revs{Rev::Metadata};
  if (field.namespace_() == "sorrelby" && field.name() == "input_name") revs = revs | Revs{Rev::InputGraph};
  if (field.namespace_() == "sorrelby" && field.name() == "output_name") revs = revs | Revs{Rev::OutputGraph};
  // The output root's name shows the output directory (so setOutputDirectory moves the output
  // tree too).
  if (field.namespace_() == "sorrelby" && field.name() == "output_location") revs = revs | Revs{Rev::OutputGraph};
  return revs;
}

Revs revisionsOfDefinition(pb::DefinitionType kind) {
  // An active vocabulary shapes the schema record.
  if (kind == pb::DEFINITION_TYPE_VOCAB) return {Rev::Definitions, Rev::Metadata};
  return {Rev::Definitions};
}

}  // namespace sorrelby::service
