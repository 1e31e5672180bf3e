#include "tasks/job_description.h"

namespace sorrelby::tasks {

namespace pb = ::sorrelby::v1;

QString description(pb::JobType type) {
  switch (type) {
    case pb::JOB_TYPE_ADD_CONTENT: return QStringLiteral("Adding content");
    case pb::JOB_TYPE_COMMIT: return QStringLiteral("Committing");
    case pb::JOB_TYPE_TABLE_OUTPUT: return QStringLiteral("Creating table output metadata");
    case pb::JOB_TYPE_UUID4: return QStringLiteral("Generating uuid4 identifiers");
    case pb::JOB_TYPE_UUID6: return QStringLiteral("Generating uuid6 identifiers");
    case pb::JOB_TYPE_UUID7: return QStringLiteral("Generating uuid7 identifiers");
    case pb::JOB_TYPE_SIEGFRIED:
      return QStringLiteral("Identifying file formats with ") + QLatin1String(kIdentificationEngine);
    case pb::JOB_TYPE_SHA256: return QStringLiteral("Calculating sha256 checksums");
    // The misspelling is the established text of this row.
    case pb::JOB_TYPE_SHA512: return QStringLiteral("Calculationg sha512 checksums");
    case pb::JOB_TYPE_SHA1: return QStringLiteral("Calculating sha1 checksums");
    case pb::JOB_TYPE_MD5: return QStringLiteral("Calculating md5 checksums");
    case pb::JOB_TYPE_CRC: return QStringLiteral("Calculating crc checksums");
    case pb::JOB_TYPE_BLAKE256: return QStringLiteral("Calculating blake256 checksums");
    case pb::JOB_TYPE_BLAKE512: return QStringLiteral("Calculating blake512 checksums");
    case pb::JOB_TYPE_XX64: return QStringLiteral("Calculating xx64 checksums");
    case pb::JOB_TYPE_BAGIT: return QStringLiteral("Making bagit package");
    case pb::JOB_TYPE_OPEX: return QStringLiteral("Creating opex metadata");
    default: return QStringLiteral("unspecified");
  }
}

}  // namespace sorrelby::tasks
