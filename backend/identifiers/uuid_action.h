#pragma once
// Gives records an identifier: a sorrelby:uuidv4 (uuidv6, uuidv7) node.
#include <string>

#include "actions/action.h"
#include "identifiers/uuid.h"

namespace sorrelby::jobs {

class UUIDAction final : public Action {
 public:
  // `version` is "v4", "v6" or "v7".
  explicit UUIDAction(std::string version);

  Error Do(const Record& rec, Store& store, int32_t id, Reports& rep) override;
  Meta Schema() override;
  // The field name written: "uuid" followed by the version.
  const std::string& FieldName() const { return field_; }

 private:
  Result<UuidBytes> generate();

  std::string version_;
  std::string field_;
  UuidGenerator gen_;
};

}  // namespace sorrelby::jobs
