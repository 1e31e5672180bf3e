#pragma once
// A record's metadata in the file, numbers as LEB128 varints:
//   number of top-level nodes, then the nodes depth-first, parents before children:
//   namespace id, name id, children * 2 + has-field, value.
// Namespace and field names are ids into the file's table of symbols (a running server's own
// symbols are not stable). A value is a tag followed by what the tag's low two bits say:
//   0: the text itself, (tag >> 2) bytes;
//   1: text (tag >> 2) of the file's table of texts, for values that many records share
//      (format names, versions, algorithms);
//   2: a lower-case hexadecimal text (a checksum) as its (tag >> 2) bytes;
//   3: the same value as node (tag >> 2) of this record, counted depth-first; from format 2
//      on, node 0 is the record's own name and its metadata nodes count from 1.
// Decoding checks every length and id against what there is: a damaged blob is an error.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "metadata/meta.h"

namespace sorrelby::wsfile {

void PutVarint(std::string& out, uint64_t v);

// Symbol ids as one file gives them out; `fresh` collects the symbols not yet in the file.
class SymbolIds {
 public:
  uint32_t IdOf(Sym s) {
    // Symbols are small dense numbers: a table indexed by them is the fastest lookup.
    if (s < ids_.size() && ids_[s] != kNone) return ids_[s];
    return add(s);
  }
  std::vector<std::pair<uint32_t, Sym>>& fresh() { return fresh_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t add(Sym s);
  std::vector<uint32_t> ids_;
  uint32_t next_ = 0;
  std::vector<std::pair<uint32_t, Sym>> fresh_;
};

// The shared texts of one file, per field; `fresh` collects those not yet in the file.
class SharedTexts {
 public:
  struct Fresh {
    uint32_t id;
    Sym ns, name;
    std::string text;
  };
  // The id of `value` of field (ns, name), taking it in while the field has room; -1 when the
  // value is kept in the record itself.
  int64_t IdOf(Sym ns, Sym name, std::string_view value);
  // A text the file already holds.
  void Know(uint32_t id, Sym ns, Sym name, std::string text);
  std::vector<Fresh>& fresh() { return fresh_; }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Field {
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> ids;
  };
  std::unordered_map<uint64_t, Field> fields_;
  uint32_t next_ = 0;
  std::vector<Fresh> fresh_;
};

// `name`: the record's name, which values may refer to (format 2 on); null for format 1.
void EncodeMeta(const Forest& f, const std::string_view* name, SymbolIds& syms, SharedTexts& texts,
                std::string& out);
// `name`: as for EncodeMeta; `syms`: the file's symbols by id; `texts`: its shared texts by id.
Error DecodeMeta(std::string_view in, const std::string* name, const std::vector<Sym>& syms,
                 const std::vector<std::string>& texts, Forest& out);

}  // namespace sorrelby::wsfile
