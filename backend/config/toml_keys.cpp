/*
 * Looks up TOML values by key without regard to ASCII case and writes strings back as TOML
 * literals. The typed readers go through Find and then check the node's type, so a missing key and
 * a mistyped one look the same to the caller. Pointers returned by the lookups point into the
 * table passed in and are valid only as long as it lives.
 */
#include "config/toml_keys.h"

#include <cstdio>

namespace sorrelby::tomlkeys {

namespace {

// Folds A to Z only. Other bytes, including those of UTF-8 sequences, must match exactly.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const toml::node* Find(const toml::table& t, std::string_view key) {
  // The exact match comes first so that a table holding both "Name" and "name" answers with the
  // spelling asked for.
  if (const toml::node* n = t.get(key)) return n;
  for (const auto& [k, v] : t) {
    if (equalFold(k.str(), key)) return &v;
  }
  return nullptr;
}

std::optional<std::string> String(const toml::table& t, std::string_view key) {
  const toml::node* n = Find(t, key);
  if (n == nullptr) return std::nullopt;
  if (auto s = n->value<std::string>(); s && n->is_string()) return *s;
  return std::nullopt;
}

std::optional<bool> Bool(const toml::table& t, std::string_view key) {
  const toml::node* n = Find(t, key);
  if (n == nullptr || !n->is_boolean()) return std::nullopt;
  return n->as_boolean()->get();
}

std::optional<int64_t> Integer(const toml::table& t, std::string_view key) {
  const toml::node* n = Find(t, key);
  // There is no conversion between number types: a float such as 2.0 gives nothing.
  if (n == nullptr || !n->is_integer()) return std::nullopt;
  return n->as_integer()->get();
}

const toml::array* Array(const toml::table& t, std::string_view key) {
  const toml::node* n = Find(t, key);
  return n == nullptr ? nullptr : n->as_array();
}

const toml::table* Table(const toml::table& t, std::string_view key) {
  const toml::node* n = Find(t, key);
  return n == nullptr ? nullptr : n->as_table();
}

std::vector<std::string> Strings(const toml::table& t, std::string_view key) {
  std::vector<std::string> out;
  if (const toml::array* a = Array(t, key)) {
    for (const toml::node& n : *a) {
      if (const auto* s = n.as_string()) out.push_back(s->get());
    }
  }
  return out;
}

std::optional<toml::table> Parse(std::string_view text) { return ParseToml(text).table; }

std::string Quote(std::string_view s, bool inert) {
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, UTF-8 bytes would be negative and pass the c < 0x20 test below. As
    // unsigned values they are copied through unchanged.
    auto c = static_cast<unsigned char>(ch);
    if (inert && (c == '"' || c == '[' || c == ']' || c == '{' || c == '}')) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string QuoteList(const std::vector<std::string>& items, bool inert) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += Quote(items[i], inert);
  }
  out += "]";
  return out;
}

}  // namespace sorrelby::tomlkeys
