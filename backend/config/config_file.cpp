/*
 * Translates between the TOML text and Config. Three tables pair keys with kinds or fields, and
 * the reader and the writer both loop over them, so a new list or numeric limit needs a row here
 * to be loaded and saved. Reading starts from a default Config and overwrites only what is usable,
 * which is how bad values fall back to their defaults. Writing follows the order of the tables.
 */
#include "config/config_file.h"

#include "config/toml_keys.h"

namespace sorrelby::config {

namespace v1 = ::sorrelby::v1;

namespace {

struct ListKey {
  v1::DefinitionType kind;
  const char* key;
};

// File order of the lists.
constexpr ListKey kLists[] = {
    {v1::DEFINITION_TYPE_VOCAB, "Vocab"},         {v1::DEFINITION_TYPE_OUTPUT, "Output"},
    {v1::DEFINITION_TYPE_IMPORT, "Import"},       {v1::DEFINITION_TYPE_TABLE, "Table"},
    {v1::DEFINITION_TYPE_CHECKLIST, "Checklist"}, {v1::DEFINITION_TYPE_MAPPING, "Mapping"},
};

// The pointer to member lets one loop read or write whichever field belongs to the key.
struct LimitKey {
  const char* key;
  int64_t ArchiveLimits::*field;
};

constexpr LimitKey kLimits[] = {
    {"MaxEntrySize", &ArchiveLimits::MaxEntrySize},
    {"MaxExpansionRatio", &ArchiveLimits::MaxExpansionRatio},
    {"RatioCheckAbove", &ArchiveLimits::RatioCheckAbove},
    {"MaxCacheSize", &ArchiveLimits::MaxCacheSize},
};

// Separate from LimitKey because a pointer to member is tied to its class.
struct ScanLimitKey {
  const char* key;
  int64_t VirusScanSettings::*field;
};

constexpr ScanLimitKey kScanLimits[] = {
    {"MaxFileSize", &VirusScanSettings::MaxFileSize},
    {"MaxScanSize", &VirusScanSettings::MaxScanSize},
    {"MaxRecursion", &VirusScanSettings::MaxRecursion},
    {"MaxScanTime", &VirusScanSettings::MaxScanTime},
};

}  // namespace

std::vector<std::string>* Config::List(v1::DefinitionType kind) {
  switch (kind) {
    case v1::DEFINITION_TYPE_VOCAB: return &definitions.Vocab;
    case v1::DEFINITION_TYPE_OUTPUT: return &definitions.Output;
    case v1::DEFINITION_TYPE_IMPORT: return &definitions.Import;
    case v1::DEFINITION_TYPE_TABLE: return &definitions.Table;
    case v1::DEFINITION_TYPE_CHECKLIST: return &definitions.Checklist;
    case v1::DEFINITION_TYPE_MAPPING: return &definitions.Mapping;
    default: return nullptr;
  }
}

const std::vector<std::string>* Config::List(v1::DefinitionType kind) const {
  // The cast does no harm: the other overload only picks an address, and the result becomes a
  // pointer to const again on return.
  return const_cast<Config*>(this)->List(kind);
}

Config ConfigFromBytes(std::string_view text) {
  Config c;
  std::optional<toml::table> doc = tomlkeys::Parse(text);
  if (!doc) return c;
  if (const toml::table* limits = tomlkeys::Table(*doc, "Archives")) {
    for (const LimitKey& l : kLimits) {
      std::optional<int64_t> v = tomlkeys::Integer(*limits, l.key);
      // Zero must pass, since it switches the limit off; -5 is skipped and the default stays.
      if (v && *v >= 0) c.archives.*l.field = *v;
    }
    c.archives.ListDeletedFiles = tomlkeys::Bool(*limits, "ListDeletedFiles").value_or(false);
  }
  if (const toml::table* scan = tomlkeys::Table(*doc, "VirusScan")) {
    std::optional<std::string> db = tomlkeys::String(*scan, "Database");
    // An empty string counts as not set and keeps the default folder.
    if (db && !db->empty()) c.virusScan.Database = *db;
    for (const ScanLimitKey& l : kScanLimits) {
      std::optional<int64_t> v = tomlkeys::Integer(*scan, l.key);
      if (v && *v >= 0) c.virusScan.*l.field = *v;
    }
  }
  const toml::table* defs = tomlkeys::Table(*doc, "Definitions");
  // Comes after the other two tables, so a file without Definitions still has its limits applied.
  if (defs == nullptr) return c;
  // The dereference relies on List knowing each kind in kLists; a row with a kind missing from its
  // switch would dereference null.
  for (const ListKey& l : kLists) *c.List(l.kind) = tomlkeys::Strings(*defs, l.key);
  return c;
}

std::string ConfigToBytes(const Config& c) {
  std::string out = "[Definitions]\n";
  for (const ListKey& l : kLists) {
    out += l.key;
    out += " = ";
    out += tomlkeys::QuoteList(*c.List(l.kind));
    out += "\n";
  }
  // One changed value writes out all four numbers, so the untouched limits are then fixed in the
  // file at their present defaults.
  if (!(c.archives == ArchiveLimits{})) {
    out += "\n[Archives]\n";
    for (const LimitKey& l : kLimits) {
      out += l.key;
      out += " = " + std::to_string(c.archives.*l.field) + "\n";
    }
    // False is left out because the reader takes a missing key as false.
    if (c.archives.ListDeletedFiles) out += "ListDeletedFiles = true\n";
  }
  if (!(c.virusScan == VirusScanSettings{})) {
    out += "\n[VirusScan]\nDatabase = " + tomlkeys::Quote(c.virusScan.Database) + "\n";
    for (const ScanLimitKey& l : kScanLimits) {
      out += l.key;
      out += " = " + std::to_string(c.virusScan.*l.field) + "\n";
    }
  }
  return out;
}

}  // namespace sorrelby::config
