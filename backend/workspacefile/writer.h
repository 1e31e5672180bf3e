#pragma once
// Writes snapshots into one workspace file: the first write puts everything in, later ones
// only what changed (records by the store's change count, tree lists by a digest of each).
// One writer per file; it remembers what the file holds.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "common/error.h"
#include "common/job_progress.h"
#include "workspacefile/folder_stat.h"
#include "workspacefile/format.h"
#include "workspacefile/record_codec.h"
#include "workspacefile/snapshot.h"
#include "workspacefile/sqlite_db.h"

namespace sorrelby::wsfile {

class Writer {
 public:
  // Creates the tables in an empty database.
  static Error Create(Db& db);
  // Writes `s` in one transaction. `store` produces the bytes of generated files.
  Error Write(Db& db, const Snapshot& s, Store& store, JobProgress* progress);

  // What a file read back holds, so that later writes add only what changed.
  void KnowSymbol(uint32_t id, Sym s);
  void KnowText(uint32_t id, Sym ns, Sym name, std::string text) {
    texts_.Know(id, ns, name, std::move(text));
  }
  void KnowFolder(uint32_t id, std::string path);
  void KnowList(int tree, int32_t parent, uint64_t digest);
  void KnowContents(int32_t id, const Materialisable* m);
  void KnowSize(size_t n) { size_ = n; }
  // The format of the file read back (records written into it later keep to it).
  void KnowVersion(int version) { version_ = version; }
  // The digest KnowList expects.
  static uint64_t ListDigest(const std::vector<int32_t>& kids, bool disordered);

  // A record's file on disk as the row keeps it.
  struct Source {
    bool known = false;
    int64_t size = 0, mtime = 0, dev = 0, ino = 0;
  };

 private:
  // One row of `records`, encoded.
  struct Row {
    int32_t id = 0;
    int64_t kind = 0;
    uint32_t folder = 0;
    std::string name;
    int64_t size = 0, flags = 0;
    std::string meta;
    Source src;
  };
  // Looks at the record's file with `folders` when given.
  void encode(int32_t id, const Record& r, Row& row, FolderStat* folders);
  Error writeRecords(Db& db, const Snapshot& s, JobProgress* progress);
  Error writeAll(const Snapshot& s, const std::function<Error(const Row&)>& insert,
                 JobProgress* progress);
  Error writeTrees(Db& db, const Snapshot& s);
  Error writeSmallTables(Db& db, const Snapshot& s);
  Error writeContents(Db& db, const Snapshot& s, Store& store);
  uint32_t folderOf(std::string_view folder, std::vector<std::pair<uint32_t, std::string>>& add);
  // Folders first used by the write under way.
  std::vector<std::pair<uint32_t, std::string>> newFolders_;

  // Looks at the files of records written one by one (autosave).
  FolderStat stat_;
  SymbolIds syms_;
  SharedTexts texts_;
  std::unordered_map<std::string, uint32_t> folders_;
  std::unordered_map<int64_t, uint64_t> lists_;
  std::unordered_map<int32_t, const Materialisable*> contents_;
  size_t size_ = 0;
  int version_ = kFormatVersion;
  // Digests of what the file's detached and unlinked tables hold (0: not known), and the
  // record count its info table holds.
  uint64_t detachedDigest_ = 0, unlinkedDigest_ = 0;
  size_t infoSize_ = 0;
};

}  // namespace sorrelby::wsfile
