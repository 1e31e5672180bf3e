/*
 * Turns an output tree into a BagIt bag in two stages. Bagit picks the checksum algorithms that
 * the non-virtual files share, moves the tree below a new "data" folder and adds the tag files
 * beside it. The manifest and bag-info texts are made later, when Produce runs: it materialises
 * the payload, walks it with payloadFiles and builds the text from what the store holds by then.
 * The stages are linked by the id of the "data" folder and, for manifests, the algorithm label.
 */
#include "packaging/bagit.h"

#include <cctype>
#include <ctime>
#include <map>
#include <memory>

#include "actions/metadata_search.h"
#include "actions/siblings.h"
#include "common/utf8.h"
#include "hashing/hash_action.h"
#include "metadata/field_path.h"
#include "packaging/output_jobs.h"
#include "packaging/output_jobs_paths.h"
#include "packaging/word_wrap.h"
#include "proto/record_kinds.h"
#include "reports/readable_size.h"

namespace sorrelby::jobs {

const std::vector<std::string> bagalgos = {"SHA512",      "SHA256",     "SHA1",
                                           "MD5",         "blake2b-512", "blake2b-256"};

const std::string bagitDeclaration = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8";

std::string manifestName(std::string_view label) {
  if (label == "SHA512") return "manifest-sha512.txt";
  if (label == "SHA256") return "manifest-sha256.txt";
  if (label == "SHA1") return "manifest-sha1.txt";
  if (label == "MD5") return "manifest-md5.txt";
  if (label == "blake2b-512") return "manifest-blake2b512.txt";
  if (label == "blake2b-256") return "manifest-blake2b256.txt";
  return {};
}

std::vector<std::string> algoWalker(Store& store) {
  std::vector<std::string> algos;
  bool first = true;
  store.WalkRead(OUTPUT_GRAPH, v1::GRAPH_TYPE_OUTPUT, [&](const Record& rec, int32_t, int) {
    if (!FileLikeNotVirtual(rec.typ)) return Error();
    // The first file sets the candidates in bagalgos order and later files can only strike some
    // out. With MD5 and SHA256 on one file and SHA256 and SHA1 on the next, SHA256 is left.
    if (first) {
      first = false;
      for (const std::string& a : bagalgos)
        if (HasNode(rec.metadata, SorrelbyNamespace, "algorithm", a)) algos.push_back(a);
    } else {
      std::erase_if(algos, [&](const std::string& a) {
        return !HasNode(rec.metadata, SorrelbyNamespace, "algorithm", a);
      });
    }
    return Error();
  });
  return algos;
}

Result<std::vector<PayloadFile>> payloadFiles(Store& store, int32_t dataId) {
  std::vector<PayloadFile> files;
  std::map<std::string, size_t> at;  // payload path -> index in files
  PathStack stack;
  Error err = store.WalkRead(dataId, v1::GRAPH_TYPE_OUTPUT, [&](const Record& rec, int32_t id,
                                                                int depth) {
    // Folders must be visited too, ahead of the filter, because a file's path is joined from the
    // levels above it.
    stack.Visit(rec, depth);
    // Virtual files pass here, unlike in algoWalker, so a generated table is listed in the
    // manifests even though it has no say in the choice of algorithms.
    if (!FileLike(rec.typ)) return Error();
    PayloadFile f{stack.Join(0, depth, OutputName(rec)), id, rec.size};
    // For a path seen before, emplace changes nothing and yields the index of the earlier entry.
    // The later record then takes over that slot, so the list keeps the position of the first one
    // and the id and size of the last.
    auto [it, fresh] = at.emplace(f.path, files.size());
    if (fresh) {
      files.push_back(std::move(f));
    } else {
      files[it->second] = std::move(f);
    }
    return Error();
  });
  if (err) return err;
  return files;
}

// Encoding "%" as well keeps the result unambiguous: a name that holds the literal text "%0A"
// becomes "%250A", while a real line feed becomes "%0A".
std::string manifestPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The checksum of `label` inside the sorrelby:"checksum" tree that names that algorithm.
PathMatcher checksumPath(const std::string& label) {
  const std::string ns(SorrelbyNamespace);
  FieldPath p;
  auto* e = p.add_entries();
  e->set_namespace_(ns);
  e->set_name("checksum");
  // The condition on the algorithm child keeps a file with several checksums from yielding the
  // hash of another algorithm.
  auto* c = e->mutable_contains();
  c->set_namespace_(ns);
  c->set_name("algorithm");
  c->set_value(label);
  auto* h = p.add_entries();
  h->set_namespace_(ns);
  h->set_name("hash");
  return CompilePath(p);
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Equal sizes keep b[i] in range. The casts are needed because std::tolower is undefined for
  // negative char values, which bytes above 127 can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Lines that the bag makes itself; a user field of the same name would contradict them.
bool generated(std::string_view name) {
  return sameTextIgnoringCase(name, "Bagging-Date") || sameTextIgnoringCase(name, "Bag-Size") ||
         sameTextIgnoringCase(name, "Payload-Oxum");
}

// The date in local time, such as "2026-03-01"; its 10 characters and the terminator fit in buf.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

// User fields keep their stored order, and the generated lines are slotted in between.
// Bagging-Date follows the leading run of source and contact fields, then comes an
// External-Identifier if it is the very next field, then Bag-Size and Payload-Oxum, then the rest.
// With Bag-Count stored first the run is empty, so the user fields all follow Payload-Oxum, even a
// Contact-Name.
std::string writeBagInfo(const Forest& rootMetadata, int64_t totalBytes, int64_t fileCount,
                         std::string_view date) {
  struct Line {
    std::string name, value;
  };
  std::vector<Line> fields;
  for (const Meta* m : QueryNS(rootMetadata, "bagit")) {
    if (generated(m->Name())) continue;
    fields.push_back({std::string(m->Name()), m->value});
  }
  std::string out;
  wrapper w;
  auto put = [&](const std::string& name, const std::string& value) {
    out += w.wrap(name + ": " + value);
    out += '\n';
  };
  size_t next = 0;
  while (next < fields.size() &&
         oneOf(fields[next].name, {"Source-Organization", "Organization-Address", "Contact-Name",
                                   "Contact-Phone", "Contact-Email", "External-Description"})) {
    put(fields[next].name, fields[next].value);
    ++next;
  }
  put("Bagging-Date", std::string(date));
  if (next < fields.size() && fields[next].name == "External-Identifier") {
    put(fields[next].name, fields[next].value);
    ++next;
  }
  put("Bag-Size", ReadableSize(totalBytes));
  // Total bytes, a dot and the number of files: 1048576 bytes in 12 files give "1048576.12".
  put("Payload-Oxum", std::to_string(totalBytes) + "." + std::to_string(fileCount));
  for (; next < fields.size(); ++next) put(fields[next].name, fields[next].value);
  return out;
}

// The first rule that fails decides the message. "Contact Name" passes, as blanks are refused only
// at the ends, while "payload-oxum" is refused because the comparison with generated labels
// ignores case.
Error CheckBagInfoLabel(std::string_view label) {
  auto refuse = [&](const char* why) {
    return Errorf("the bag-info label \"%s\" %s; bag-info labels are one word or words "
                  "joined by blanks, without \":\" or line breaks",
                  std::string(label).c_str(), why);
  };
  if (label.empty()) return refuse("is empty");
  if (label.find_first_of(":\r\n") != std::string_view::npos) {
    return refuse("holds a colon or a line break");
  }
  // front() and back() need a non-empty label, so the empty case has to be handled before this.
  if (std::isspace(static_cast<unsigned char>(label.front())) ||
      std::isspace(static_cast<unsigned char>(label.back()))) {
    return refuse("begins or ends with a blank");
  }
  if (generated(label)) return refuse("is computed by the bag itself");
  return Error();
}

namespace {

Error checkPayloadPath(const std::string& algorithm, const PayloadFile& f) {
  if (IsValidUtf8(f.path)) return Error();
  return Errorf("cannot write %s: the payload path %s is not valid UTF-8, which a bag "
                "requires; rename the file and commit again",
                manifestName(algorithm).c_str(), f.path.c_str());
}

}  // namespace

// Looks at paths only, without producing or hashing the payload, and stops at the first bad one.
Error manifestContents::Check(Store& store, int32_t) {
  Result<std::vector<PayloadFile>> files = payloadFiles(store, dataId_);
  if (!files) return files.err;
  for (const PayloadFile& f : files.value) {
    if (Error e = checkPayloadPath(algorithm_, f)) return e;
  }
  return Error();
}

Error bagInfoContents::Check(Store& store, int32_t) {
  Record root = store.Get(OUTPUT_GRAPH);
  for (const Meta* m : QueryNS(root.metadata, "bagit")) {
    if (!IsValidUtf8(m->Name()) || !IsValidUtf8(m->value)) {
      return Errorf("cannot write bag-info.txt: the bag field %s is not valid UTF-8, which a "
                    "bag requires; correct it and commit again",
                    std::string(m->Name()).c_str());
    }
    // This also refuses labels such as "bag-size". Since Produce calls Check first, such a field
    // makes it fail before writeBagInfo would get to skip it.
    if (Error e = CheckBagInfoLabel(m->Name())) {
      return Error("cannot write bag-info.txt: " + e.text() + "; correct it and commit again");
    }
  }
  return Error();
}

Result<std::string> manifestContents::Produce(Store& store, int32_t, JobProgress& progress) {
  // Must come before the hashing below, because a virtual file has to be produced before its bytes
  // can be hashed.
  if (Error e = ensureMaterialised(store, dataId_)) return e;
  Result<std::vector<PayloadFile>> files = payloadFiles(store, dataId_);
  if (!files) return files.err;
  PathMatcher sum = checksumPath(algorithm_);
  std::string out;
  for (const PayloadFile& f : files.value) {
    if (progress.Cancelled()) return CancelledError();
    Record rec = store.Get(f.id);
    // A checksum already on the record is reused, so only files without one, typically virtual
    // ones, are hashed here.
    std::string hash = GetValue(rec.metadata, sum);
    if (hash.empty()) {
      std::unique_ptr<HashAction> action = hashActionFromLabel(algorithm_);
      if (!action) return Errorf("unable to generate a hash for %s", OutputName(rec).c_str());
      Reports throwaway;
      if (Error e = action->Do(rec, store, f.id, throwaway)) return e;
      // The action puts its result on the stored record, and rec is a copy taken before that, so
      // the record is fetched again.
      hash = GetValue(store.Get(f.id).metadata, sum);
      if (hash.empty()) return Errorf("unable to generate a hash for %s", OutputName(rec).c_str());
    }
    // Produce tests the path itself and does not rely on Check having run on the same list.
    if (Error e = checkPayloadPath(algorithm_, f)) return e;
    out += hash;
    out += ' ';
    out += manifestPath(f.path);
    out += '\n';
  }
  return out;
}

Result<std::string> bagInfoContents::Produce(Store& store, int32_t id, JobProgress&) {
  // Sizes of virtual files are settled only once they are produced, so materialising has to
  // precede the walk and the sum. The tag files lie outside the "data" folder and are not counted.
  if (Error e = ensureMaterialised(store, dataId_)) return e;
  Result<std::vector<PayloadFile>> files = payloadFiles(store, dataId_);
  if (!files) return files.err;
  int64_t total = 0;
  for (const PayloadFile& f : files.value) total += f.size;
  if (Error e = Check(store, id)) return e;
  Record root = store.Get(OUTPUT_GRAPH);
  return writeBagInfo(root.metadata, total, static_cast<int64_t>(files.value.size()), today());
}

Error Bagit(Store& store) {
  JobProgress unwatched;
  return Bagit(store, unwatched);
}

Error Bagit(Store& store, JobProgress& progress) {
  progress.SetActivity("arranging the bag");
  std::vector<std::string> algos = algoWalker(store);
  // Returning before the first change to the store leaves the output tree as it was.
  if (algos.empty()) return Error("need to run a checksum action before creating a bag");
  constexpr GraphType out = v1::GRAPH_TYPE_OUTPUT;

  Record data;
  data.typ = v1::RECORD_TYPE_VIRTUAL_DIRECTORY;
  data.path = "data";
  int32_t dataId = store.PutChild(OUTPUT_GRAPH, std::move(data), out);
  // Has to run before the tag files are added, or they would be moved into "data" with the
  // payload.
  store.AdoptChildren(OUTPUT_GRAPH, dataId, out);

  auto addFile = [&](std::string name, int64_t size, MaterialisablePtr contents) {
    Record rec;
    rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
    rec.path = std::move(name);
    rec.size = size;
    int32_t id = store.PutChild(OUTPUT_GRAPH, std::move(rec), out);
    store.PutContents(id, std::move(contents));
    progress.AddItemsDone();
  };
  // The two extra items are bagit.txt and bag-info.txt, so a bag with two algorithms counts four.
  progress.SetItemsTotal(static_cast<int64_t>(algos.size()) + 2);
  addFile("bagit.txt", static_cast<int64_t>(bagitDeclaration.size()),
          std::make_shared<FixedTextContents>(bagitDeclaration));
  // The size is given as 0 because the text does not exist yet; it is set when the text is
  // produced. The fixed bagit.txt above can state its size at once.
  for (const std::string& a : algos)
    addFile(manifestName(a), 0, std::make_shared<manifestContents>(a, dataId));
  addFile("bag-info.txt", 0, std::make_shared<bagInfoContents>(dataId));
  return Error();
}

}  // namespace sorrelby::jobs
