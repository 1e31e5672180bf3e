/*
 * Turns a job type into the sentence its task row shows. A type either has a fixed sentence or
 * passes one through withPayload, which adds the payload in brackets. A type without a case gets a
 * text with its number, so a row is not left blank.
 */
#include "tasks/job_description.h"

namespace sorrelby::tasks {

namespace pb = ::sorrelby::v1;

namespace {

QString withPayload(const QString& text, const QString& payload) {
  // The two-argument arg fills both places in one pass, so a payload that itself holds "%1" is
  // shown as it stands. "Validating bag" with "/data/b1" gives "Validating bag (/data/b1)"; an
  // empty payload adds no brackets.
  return payload.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, payload);
}

}  // namespace

QString description(pb::JobType type, const QString& payload) {
  // Only the cases that call withPayload look at the payload; for the others it is dropped, even
  // when the caller passes one.
  switch (type) {
    case pb::JOB_TYPE_ADD_CONTENT: return QStringLiteral("Adding content");
    case pb::JOB_TYPE_COMMIT: return QStringLiteral("Committing");
    case pb::JOB_TYPE_TABLE_OUTPUT: return withPayload(QStringLiteral("Creating table output metadata"), payload);
    case pb::JOB_TYPE_UUID4: return QStringLiteral("Generating uuid4 identifiers");
    case pb::JOB_TYPE_UUID6: return QStringLiteral("Generating uuid6 identifiers");
    case pb::JOB_TYPE_UUID7: return QStringLiteral("Generating uuid7 identifiers");
    case pb::JOB_TYPE_SIEGFRIED:
      // The name comes from the shared constant, so this text changes with it.
      return QStringLiteral("Identifying file formats with ") + QLatin1String(kIdentificationEngine);
    case pb::JOB_TYPE_SHA256: return QStringLiteral("Calculating sha256 checksums");
    case pb::JOB_TYPE_SHA512: return QStringLiteral("Calculating sha512 checksums");
    case pb::JOB_TYPE_SHA1: return QStringLiteral("Calculating sha1 checksums");
    case pb::JOB_TYPE_MD5: return QStringLiteral("Calculating md5 checksums");
    case pb::JOB_TYPE_CRC: return QStringLiteral("Calculating crc checksums");
    case pb::JOB_TYPE_BLAKE256: return QStringLiteral("Calculating blake256 checksums");
    case pb::JOB_TYPE_BLAKE512: return QStringLiteral("Calculating blake512 checksums");
    case pb::JOB_TYPE_XX64: return QStringLiteral("Calculating xx64 checksums");
    case pb::JOB_TYPE_BAGIT: return QStringLiteral("Making bagit package");
    case pb::JOB_TYPE_OPEX: return QStringLiteral("Creating opex metadata");
    case pb::JOB_TYPE_IMPORT: return withPayload(QStringLiteral("Importing metadata"), payload);
    case pb::JOB_TYPE_MAPPING: return withPayload(QStringLiteral("Applying metadata mapping"), payload);
    case pb::JOB_TYPE_UNARCHIVE: return QStringLiteral("Extracting archives");
    case pb::JOB_TYPE_FIXITY: return QStringLiteral("Re-checking fixity");
    case pb::JOB_TYPE_BAG_VALIDATE: return withPayload(QStringLiteral("Validating bag"), payload);
    case pb::JOB_TYPE_VIRUS_SCAN: return QStringLiteral("Scanning for viruses");
    case pb::JOB_TYPE_SAVE: return withPayload(QStringLiteral("Saving the workspace"), payload);
    case pb::JOB_TYPE_OPEN: return withPayload(QStringLiteral("Opening a workspace"), payload);
    // Only saving a definition (a table layout) runs as a job without a kind of its own.
    case pb::JOB_TYPE_UNSPECIFIED: return QStringLiteral("Saving a definition");
    // Catches numbers that have no case here. It also keeps compilers from warning about a type
    // left out above, so a new type needs its case added by hand.
    default: return QStringLiteral("Running job %1").arg(int(type));
  }
}

}  // namespace sorrelby::tasks
