#pragma once
// A filled store for tests: records built straight into a MemStore (no disk behind them), and
// contents produced in memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "memstore/memstore.h"
#include "metadata/meta.h"
#include "proto/record_kinds.h"
#include "store/materialisable.h"

namespace sorrelby::testsupport {

inline std::string baseName(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

// A record named `name` below "/data" (a file unless `typ` says otherwise), as an add makes it.
inline Record rec(const std::string& name, RecordType typ = v1::RECORD_TYPE_FILE, int64_t size = 0) {
  Record r;
  r.typ = typ;
  r.path = "/data/" + name;
  r.size = size;
  r.metadata.emplace_back(SorrelbyNamespace, "input_name", name);
  return r;
}

inline Record dir(const std::string& name) { return rec(name, v1::RECORD_TYPE_DIRECTORY); }

// A listing node rendered as "name(child ...)".
inline std::string dump(const v1::ListRecordsResponse& n) {
  std::string out = n.name();
  if (n.children_size() == 0) return out;
  out += "(";
  for (int i = 0; i < n.children_size(); ++i) {
    if (i) out += " ";
    out += dump(n.children(i));
  }
  return out + ")";
}

inline int32_t add(Store& s, int32_t parent, RecordType typ, const std::string& path,
                   GraphType g = v1::GRAPH_TYPE_INPUT, int64_t size = 0) {
  Record r;
  r.typ = typ;
  r.path = path;
  r.size = size;
  r.metadata.push_back(Meta(SorrelbyNamespace, "input_name", baseName(path)));
  return s.PutChild(parent, std::move(r), g);
}

inline void setField(Store& s, int32_t id, const std::string& name, const std::string& value) {
  s.Mutate(id, [&](Record& r) { r.metadata.push_back(Meta(SorrelbyNamespace, name, value)); });
}

inline const Meta* top(const Record& r, const std::string& name) {
  for (const Meta& m : r.metadata) {
    if (m.Name() == name) return &m;
  }
  return nullptr;
}

inline int countTop(const Record& r, const std::string& name) {
  return static_cast<int>(std::count_if(r.metadata.begin(), r.metadata.end(),
                                        [&](const Meta& m) { return m.Name() == name; }));
}

class StringReader : public ReadCloser {
 public:
  explicit StringReader(std::string s) : s_(std::move(s)) {}
  Result<size_t> Read(void* buf, size_t n) override {
    size_t k = std::min(n, s_.size() - pos_);
    std::memcpy(buf, s_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  Error Close() override { return Error(); }

 private:
  std::string s_;
  size_t pos_ = 0;
};

// Contents produced on demand from a fixed text; counts how often they were produced.
class StringContents : public Materialisable {
 public:
  explicit StringContents(std::string text, bool materialised = false, std::string fail = {})
      : text_(std::move(text)), done_(materialised), fail_(std::move(fail)) {}
  Error Close() override { return Error(); }
  Error Materialise(Store&, int32_t id) override {
    ++produced;
    if (log) log->push_back(id);
    if (!fail_.empty()) return Error(fail_);
    done_ = true;
    return Error();
  }
  bool Materialised() override { return done_; }
  Result<ReadCloserPtr> Reader() override {
    if (!done_) return Error("not yet materialised");
    return ReadCloserPtr(std::make_unique<StringReader>(text_));
  }
  int produced = 0;
  std::vector<int32_t>* log = nullptr;  // ids in the order they were produced

 private:
  std::string text_;
  bool done_;
  std::string fail_;
};

}  // namespace sorrelby::testsupport
