/*
 * Adds a UUID node to a record that does not have one of the same version yet. The value is
 * generated before the store is asked to change the record, so a generator error leaves the record
 * untouched. A value made for a record that gained one meanwhile is thrown away.
 */
#include "identifiers/uuid_action.h"

#include "actions/metadata_search.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {

UUIDAction::UUIDAction(std::string version)
    : version_(std::move(version)), field_("uuid" + version_) {}

Meta UUIDAction::Schema() { return Meta(SorrelbyNamespace, field_); }

Result<UuidBytes> UUIDAction::generate() {
  if (version_ == "v6") return gen_.V6();
  if (version_ == "v7") return gen_.V7();
  return gen_.V4();
}

Error UUIDAction::Do(const Record& rec, Store& store, int32_t id, Reports&) {
  if (HasNode(rec.metadata, SorrelbyNamespace, field_)) return Error();
  Result<UuidBytes> u = generate();
  if (!u) return u.err;
  std::string text = FormatUuid(u.value);
  store.Mutate(id, [&](Record& r) {
    // Checked again under the record lock: another job may have written one meanwhile.
    if (HasNode(r.metadata, SorrelbyNamespace, field_)) return;
    r.metadata.push_back(Meta(SorrelbyNamespace, field_, std::move(text)));
  });
  return Error();
}

}  // namespace sorrelby::jobs
