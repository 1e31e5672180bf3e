/*
 * Reads the JSON sidecars of a scope and appends the metadata built from each to the records
 * getSiblings returns for it. One import definition is loaded per run, and each sidecar fills its
 * own copy, so values do not carry over between files. The bytes pass through limitedBuf into the
 * JSON parser, whose events slotFiller turns into text values in the definition's fields. The
 * first error ends the run, and changes already made for earlier sidecars are not undone here.
 */
#include "import/import.h"

#include <cctype>
#include <exception>
#include <istream>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string_view>

#include "actions/siblings.h"
#include "definitions/library.h"
#include "proto/record_kinds.h"
#include "reports/readable_size.h"
#include "store/graph_edits.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

// Lists a field before its children: a root holding A (with child a1) and B gives root 0, A 1, a1
// 2, B 3.
void preorder(definitions::Field& f, std::vector<definitions::Field*>& out) {
  out.push_back(&f);
  for (definitions::Field& c : f.Fields) preorder(c, out);
}

// A stream buffer over a ReadCloser that stops at `limit` bytes and keeps the read error.
class limitedBuf final : public std::streambuf {
 public:
  limitedBuf(ReadCloser& in, int64_t limit) : in_(in), limit_(limit), buf_(1 << 16) {}
  bool overLimit() const { return overLimit_; }
  const Error& err() const { return err_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (overLimit_ || err_) return traits_type::eof();
    Result<size_t> n = in_.Read(buf_.data(), buf_.size());
    if (!n) {
      // A stream buffer can only signal end of file, so the error is kept here for
      // UnmarshalJSONFrom to tell it from a real end.
      err_ = n.err;
      return traits_type::eof();
    }
    if (n.value == 0) return traits_type::eof();
    total_ += static_cast<int64_t>(n.value);
    // The chunk that crosses the limit is withheld from the parser. With a limit of 100000 and
    // full 65536-byte reads, the second brings the total to 131072 and sets the flag; exactly
    // 100000 bytes would pass.
    if (total_ > limit_) {
      overLimit_ = true;
      return traits_type::eof();
    }
    setg(buf_.data(), buf_.data(), buf_.data() + n.value);
    return traits_type::to_int_type(*gptr());
  }

 private:
  ReadCloser& in_;
  int64_t limit_;
  int64_t total_ = 0;
  bool overLimit_ = false;
  Error err_;
  std::vector<char> buf_;
};

// The slot rules over the parser's events. A key selects a slot; an object or the end of an
// array or object ends the selection; an array keeps it, so its first scalar fills the slot.
class slotFiller final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit slotFiller(importFill& fill) : fill_(fill) {}
  std::string parseError;

  bool key(string_t& k) override {
    // Nesting plays no part in the lookup, so a key matches at any depth. An unmatched key gives
    // -1, and its scalar is dropped.
    selected_ = fill_.getFieldIdx(k);
    return true;
  }
  bool start_object(std::size_t) override {
    selected_ = -1;
    return true;
  }
  bool end_object() override {
    selected_ = -1;
    return true;
  }
  // For {"a":[1,2]}, the key selects the slot, 1 fills it and clears the selection, and 2 is
  // ignored.
  bool start_array(std::size_t) override { return true; }
  bool end_array() override {
    selected_ = -1;
    return true;
  }
  bool null() override { return scalar("null"); }
  bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return scalar(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
  // Passes on the number as written in the file, which avoids the rounding of a trip through
  // double.
  bool number_float(number_float_t, const string_t& s) override { return scalar(s); }
  bool string(string_t& v) override { return scalar(std::move(v)); }
  bool binary(binary_t&) override { return scalar(""); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    parseError = ex.what();
    return false;
  }

 private:
  bool scalar(std::string text) {
    // An empty string leaves the slot as it was but still uses up the selection, so ["", "x"]
    // stores nothing.
    if (selected_ >= 0 && !text.empty()) fill_.setField(selected_, std::move(text));
    selected_ = -1;
    return true;
  }

  importFill& fill_;
  int selected_ = -1;
};

}  // namespace

importFill::importFill(definitions::ImportDefinition def) : def_(std::move(def)) {
  // slots_ points into def_, so the field tree must keep its shape from here on.
  preorder(def_.root, slots_);
}

int importFill::getFieldIdx(std::string_view key) const {
  // When several fields share a name, the first in preorder is used.
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i]->Name == key) return static_cast<int>(i);
  return -1;
}

void importFill::setField(int idx, std::string value) {
  if (idx < 0 || idx >= static_cast<int>(slots_.size())) return;
  slots_[idx]->Value = std::move(value);
}

Error importFill::UnmarshalJSONFrom(ReadCloser& in, int64_t limit, bool* tooLarge) {
  limitedBuf buf(in, limit);
  std::istream stream(&buf);
  slotFiller sax(*this);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(stream, &sax);
  } catch (const std::exception& e) {
    if (sax.parseError.empty()) sax.parseError = e.what();
  }
  // The limit and the read error are checked before the parse result, because the parser sees both
  // as input that ends too soon and would report bad JSON instead.
  if (tooLarge) *tooLarge = buf.overLimit();
  if (buf.overLimit())
    return Errorf("the sidecar is larger than %lld bytes", static_cast<long long>(limit));
  if (buf.err()) return buf.err();
  if (!ok)
    return Error(sax.parseError.empty() ? "the sidecar is not well-formed JSON" : sax.parseError);
  return Error();
}

namespace {

bool isJsonName(const std::string& path) {
  constexpr std::string_view ext = ".json";
  if (path.size() < ext.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    // std::tolower is undefined for negative values, hence the cast for bytes above ASCII.
    if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i]) return false;
  }
  return true;
}

}  // namespace

Error Import(Store& store, const v1::Scope* scope, const std::string& label) {
  return importSidecars(store, scope, label, kMaxSidecarBytes);
}

Error importSidecars(Store& store, const v1::Scope* scope, const std::string& label,
                     int64_t limit) {
  if (scope == nullptr) return Error();
  Result<definitions::ImportDefinition> def = definitions::ReadImport(label);
  if (!def) return def.err;
  for (int32_t id : Ids(store, scope)) {
    Record rec = store.Get(id);
    if (rec.typ != v1::RECORD_TYPE_FILE && rec.typ != v1::RECORD_TYPE_ARCHIVE) continue;
    // Sidecars are the JSON files of the scope; the files they describe are in it too.
    if (!isJsonName(rec.path)) continue;
    // The size on record may be stale, so the reader enforces the limit as well.
    bool tooLarge = rec.size > limit;
    importFill fill(def.value);
    if (!tooLarge) {
      Result<ReadCloserPtr> in = GetReadCloser(store, id);
      if (!in) return in.err;
      Error err = fill.UnmarshalJSONFrom(*in.value, limit, &tooLarge);
      // Closed before any result is examined, so the error returns below don't leave the reader
      // open. A parse error takes precedence over a close error.
      Error closeErr = in.value->Close();
      if (err && !tooLarge) return Errorf("sidecar %s: %s", rec.path.c_str(), err.text().c_str());
      if (!tooLarge && closeErr) return closeErr;
    }
    if (tooLarge) {
      return Errorf("sidecar %s is larger than %s and was not read", rec.path.c_str(),
                    ReadableSize(limit).c_str());
    }

    GraphType g = scope->has_graph() ? scope->graph() : v1::GRAPH_TYPE_UNSPECIFIED;
    if (g == v1::GRAPH_TYPE_UNSPECIFIED) g = store.FindGraph(id);
    for (int32_t sib : getSiblings(store, id, g)) {
      // Built anew for each sibling, because the callback moves the trees into the record.
      Forest trees = fill.AsMetadata();
      store.Mutate(sib, [&trees](Record& r) {
        for (Meta& m : trees) r.metadata.push_back(std::move(m));
      });
    }
  }
  return Error();
}

}  // namespace sorrelby::jobs
