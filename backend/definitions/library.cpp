/*
 * Keeps an in-memory index of definition labels for each kind, and reads, writes and activates the
 * texts behind them. Setup has to run first, as the index starts empty. Later calls look a label
 * up under the mutex, copy what they need and do their file work after releasing it. The typed
 * readers decode the text that ReadDefinition finds, and WriteDefinition updates the index once
 * the file is in place. Activation changes the configuration's lists and, for vocabularies, the
 * trees in the store.
 */
#include "definitions/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "config/atomic_file.h"
#include "config/config.h"
#include "definitions/embedded.h"
#include "definitions/kinds.h"
#include "store/graph_edits.h"

namespace sorrelby::definitions {

namespace fs = std::filesystem;

namespace {

// Label -> local (true: the user's file; false: built in). std::map keeps labels sorted by
// byte value.
using DefinitionSet = std::map<std::string, bool>;

// The directory is kept beside the sets so that the local flags and the folder they refer to are
// replaced together.
struct Library {
  std::string dataDir;
  std::map<v1::DefinitionType, DefinitionSet> sets;
};

std::mutex mu;
Library lib;

std::string userFolder(const std::string& dataDir, v1::DefinitionType kind) {
  // An empty data directory gives a path relative to the working directory, not "/definitions" at
  // the root.
  std::string base = dataDir.empty() ? std::string("definitions") : dataDir + "/definitions";
  return base + "/" + std::string(KindFolder(kind));
}

std::string builtinPath(v1::DefinitionType kind, const std::string& label) {
  return "embed/" + std::string(KindFolder(kind)) + "/" + label + ".toml";
}

// Enters the labels of a folder's entries. Names that give no usable label ("." and "..", and
// names such as ".toml") are left out; "example.toml" is documentation and never listed.
void enter(DefinitionSet& set, const std::string& name, bool local) {
  if (name == "example.toml" || name == "." || name == "..") return;
  std::string label = LabelOf(name);
  if (ValidateLabel(label)) return;
  // Assignment, unlike insert, replaces an existing flag: a user's "opex.toml" entered after the
  // built-in one turns opex local.
  set[label] = local;
}

void listUserFolder(DefinitionSet& set, const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that is missing or cannot be opened counts as holding no user definitions, so a fresh
  // data directory is no error.
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) enter(set, e->d_name, true);
  ::closedir(d);
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the read's own error is saved first.
      int e = errno;
      ::close(fd);
      return Error("read " + path + ": " + std::strerror(e));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool hasActiveList(v1::DefinitionType kind) {
  // The raw kind is tested, not SetKind's result, so an unspecified kind is not activated as a
  // table.
  return kind == v1::DEFINITION_TYPE_VOCAB || kind == v1::DEFINITION_TYPE_IMPORT ||
         kind == v1::DEFINITION_TYPE_TABLE || kind == v1::DEFINITION_TYPE_CHECKLIST ||
         kind == v1::DEFINITION_TYPE_MAPPING;
}

}  // namespace

Error Setup(const std::string& dataDir) {
  // The sets are filled in a local object, so other threads see the old library until the
  // assignment under the lock.
  Library fresh;
  fresh.dataDir = dataDir;
  for (v1::DefinitionType kind : kKinds) {
    DefinitionSet& set = fresh.sets[kind];
    for (const std::string& name : EmbeddedDir("embed/" + std::string(KindFolder(kind)))) {
      enter(set, name, false);
    }
    // The user's folder must come after the built-in names, because the later entry decides the
    // local flag.
    listUserFolder(set, userFolder(dataDir, kind));
  }
  {
    std::lock_guard lock(mu);
    // This is a copy because the callback below still reads fresh after the lock is released.
    lib = fresh;
  }
  // Active labels whose definition has gone are forgotten; the others keep their order.
  config::RetainActive([&fresh](v1::DefinitionType kind, const std::string& label) {
    const DefinitionSet& set = fresh.sets[kind];
    return set.count(label) > 0;
  });
  return {};
}

std::vector<std::string> AvailableDefinitions(v1::DefinitionType kind) {
  std::lock_guard lock(mu);
  std::vector<std::string> out;
  // operator[] inserts an empty set when the kind has none, so even listing may change the map and
  // needs the lock.
  for (const auto& [label, local] : lib.sets[SetKind(kind)]) out.push_back(label);
  return out;
}

Result<std::string> ReadDefinition(v1::DefinitionType kind, const std::string& label) {
  kind = SetKind(kind);
  bool local = false;
  std::string dataDir;
  {
    std::lock_guard lock(mu);
    const DefinitionSet& set = lib.sets[kind];
    auto it = set.find(label);
    // A label with a path separator ends here too, since entries get into a set after passing
    // ValidateLabel.
    if (it == set.end()) return Error("no definition found");
    local = it->second;
    dataDir = lib.dataDir;
  }
  // The file name is rebuilt from the label, so an entry that came from "notes.txt" tries
  // "notes.toml" and reports the open error.
  if (local) return readFile(userFolder(dataDir, kind) + "/" + label + ".toml");
  std::string path = builtinPath(kind, label);
  if (auto bytes = EmbeddedFile(path)) return std::string(*bytes);
  return Error("open " + path + ": file does not exist");
}

Error WriteDefinition(v1::DefinitionType kind, const std::string& label, std::string_view bytes) {
  if (Error err = ValidateLabel(label)) return err;
  kind = SetKind(kind);
  std::string dataDir;
  {
    std::lock_guard lock(mu);
    dataDir = lib.dataDir;
  }
  std::string dir = userFolder(dataDir, kind);
  std::error_code ec;
  // With the error_code overload a failure is returned, not thrown; a folder that already exists
  // is no failure.
  fs::create_directories(dir, ec);
  if (ec) return Error("mkdir " + dir + ": " + ec.message());
  if (Error err = WriteFileAtomic(dir + "/" + label + ".toml", bytes)) return err;
  std::lock_guard lock(mu);
  // Entered after the write has succeeded, so a failed write leaves the set as it was.
  lib.sets[kind][label] = true;
  return {};
}

Error Activate(v1::DefinitionType kind, const std::string& label, Store& store) {
  if (Error err = ValidateLabel(label)) return err;
  if (kind == v1::DEFINITION_TYPE_VOCAB) {
    // A label that was already active stops here, so its trees are not merged a second time.
    if (!config::AddActive(kind, label)) return {};
    Result<VocabDefinition> v = ReadVocab(label);
    if (!v) return v.err;
    AddSchema(store, v.value.TopLevel, v.value.Schemas());
    return {};
  }
  if (hasActiveList(kind)) config::AddActive(kind, label);
  return {};
}

Error Deactivate(v1::DefinitionType kind, const std::string& label, Store& store) {
  if (Error err = ValidateLabel(label)) return err;
  if (kind == v1::DEFINITION_TYPE_VOCAB) {
    config::RemoveActive(kind, label);
    // The text is read again to learn which trees to drop; if that fails, the store is left alone
    // and the call still succeeds.
    if (Result<VocabDefinition> v = ReadVocab(label)) {
      DropSchema(store, v.value.TopLevel, v.value.Schemas());
    }
    return {};
  }
  if (hasActiveList(kind)) config::RemoveActive(kind, label);
  return {};
}

std::vector<std::string> ListDefinitions(bool active, v1::DefinitionType kind) {
  if (active) return config::ActiveLabels(kind);
  return AvailableDefinitions(kind);
}

v1::GetDefinitionResponse GetDefinition(v1::DefinitionType kind, const std::string& label) {
  Result<std::string> bytes = ReadDefinition(kind, label);
  if (!bytes) return {};
  // The switch takes the raw kind: for an unspecified one ReadDefinition looks in the table set,
  // but the response stays empty.
  switch (kind) {
    case v1::DEFINITION_TYPE_TABLE:
      return TableDefinition::FromBytes(bytes.value).AsResponse();
    case v1::DEFINITION_TYPE_CHECKLIST:
      return ChecklistDefinition::FromBytes(bytes.value).AsResponse();
    default:
      return {};
  }
}

Error PutDefinition(const v1::PutDefinitionRequest& req, Store& store) {
  std::string bytes = TableDefinition::CreateTable(req).ToBytes();
  // Returning here keeps a label whose file was not written out of the active list.
  if (Error err = WriteDefinition(req.definition(), req.label(), bytes)) return err;
  return Activate(req.definition(), req.label(), store);
}

namespace {

template <class T>
Result<T> readAs(v1::DefinitionType kind, const std::string& label) {
  Result<std::string> bytes = ReadDefinition(kind, label);
  if (!bytes) return bytes.err;
  return T::FromBytes(bytes.value);
}

}  // namespace

Result<VocabDefinition> ReadVocab(const std::string& label) {
  return readAs<VocabDefinition>(v1::DEFINITION_TYPE_VOCAB, label);
}
Result<ImportDefinition> ReadImport(const std::string& label) {
  return readAs<ImportDefinition>(v1::DEFINITION_TYPE_IMPORT, label);
}
Result<MappingDefinition> ReadMapping(const std::string& label) {
  return readAs<MappingDefinition>(v1::DEFINITION_TYPE_MAPPING, label);
}
Result<TableDefinition> ReadTable(const std::string& label) {
  return readAs<TableDefinition>(v1::DEFINITION_TYPE_TABLE, label);
}
Result<ChecklistDefinition> ReadChecklist(const std::string& label) {
  return readAs<ChecklistDefinition>(v1::DEFINITION_TYPE_CHECKLIST, label);
}
Result<OutputDefinition> ReadOutput(const std::string& label) {
  Result<std::string> bytes = ReadDefinition(v1::DEFINITION_TYPE_OUTPUT, label);
  if (!bytes) return bytes.err;
  // Output texts are not decoded; the text is moved in as it stands, next to its label.
  return OutputDefinition{label, std::move(bytes.value)};
}

std::vector<std::pair<bool, Forest>> ActiveVocabularySchemas() {
  std::vector<std::pair<bool, Forest>> out;
  for (const std::string& label : config::ActiveLabels(v1::DEFINITION_TYPE_VOCAB)) {
    Result<VocabDefinition> v = ReadVocab(label);
    if (!v) continue;
    out.emplace_back(v.value.TopLevel, v.value.Schemas());
  }
  return out;
}

void LoadActiveVocabularies(Store& store) {
  for (const auto& [topLevel, trees] : ActiveVocabularySchemas()) {
    AddSchema(store, topLevel, trees);
  }
}

}  // namespace sorrelby::definitions
