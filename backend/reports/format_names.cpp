/*
 * Puts readable names to format identifiers in report replies. Each value is first checked by
 * prefix, and only one that looks like an identifier reaches the name table, which is loaded once
 * on first need.
 */
#include "reports/format_names.h"

#include <unordered_map>

#include "identify/engine.h"

namespace sorrelby {

namespace {

using Names = std::unordered_map<std::string, std::string>;

// Only the names are kept: the whole signature set (patterns, indexes) is dropped once read.
const Names& names() {
  static const Names loaded = [] {
    Names out;
    identify::EngineResult r = identify::Engine::LoadBundled();
    // A failed load is kept as an empty table: labels stay off until the process restarts.
    if (!r) return out;
    for (const identify::Format& f : r.engine->Signatures().formats) {
      if (f.puid.empty() || f.name.empty()) continue;
      // A name "A" with version "1.4" becomes "A 1.4". If an identifier repeats, emplace keeps the
      // first.
      out.emplace(f.puid, f.version.empty() ? f.name : f.name + " " + f.version);
    }
    return out;
  }();
  return loaded;
}

bool looksLikePuid(std::string_view v) {
  for (std::string_view prefix : {"fmt/", "x-fmt/", "x-sfw/", "x-cmp/", "x-dvd/"}) {
    if (v.starts_with(prefix)) return true;
  }
  return false;
}

template <class Counts>
void label(Counts& counts) {
  for (auto& f : *counts.mutable_features()) {
    std::string text = FormatLabel(f.value());
    // A value without a known name keeps its label field untouched.
    if (!text.empty()) f.set_label(std::move(text));
  }
}

}  // namespace

std::string FormatLabel(std::string_view puid) {
  // Values of other reports never load the names.
  if (!looksLikePuid(puid)) return {};
  auto it = names().find(std::string(puid));
  return it == names().end() ? std::string() : it->second;
}

void LabelFormats(v1::PreparedFeatureCountResponse& counts) { label(counts); }
void LabelFormats(v1::CountFeaturesResponse& counts) { label(counts); }

}  // namespace sorrelby
