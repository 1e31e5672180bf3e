/*
 * Writes a snapshot of the workspace into an SQLite file, in full or as changes, inside one
 * transaction. A Writer remembers what its file already holds: symbols, shared texts, folder ids,
 * digests of the child lists, and the object behind each content row. The Know calls prime that
 * memory for an existing file, and Write compares each snapshot with it to skip what is unchanged.
 * Records go first, followed by trees, small tables and contents. A full snapshot takes its
 * records through three threads, while a partial one encodes just the changed records on the
 * calling thread.
 */
#include "workspacefile/writer.h"

#include <sys/stat.h>
#include <xxhash.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "proto/record_kinds.h"
#include "store/archive_contents.h"
#include "workspacefile/format.h"

namespace sorrelby::wsfile {
namespace {

// Packs tree and parent into one map key, the tree in the high half. The cast to unsigned keeps a
// negative parent from spreading its sign bits over the tree: tree 1 with parent 5 gives
// 4294967301, and writeTrees splits that back into 1 and 5.
int64_t listKey(int tree, int32_t parent) { return (int64_t{tree} << 32) | uint32_t(parent); }

// Kinds whose path names a file or folder on disk.
bool onDisk(v1::RecordType t) {
  return t == v1::RECORD_TYPE_FILE || t == v1::RECORD_TYPE_DIRECTORY ||
         t == v1::RECORD_TYPE_ARCHIVE;
}

// What lstat says of a record's file, as the file keeps it.
void lookAt(FolderStat& folders, std::string_view path, Writer::Source& out) {
  struct stat sb;
  // When the stat fails, only `known` is set, and the insert in writeRecords then binds none of
  // the four source columns.
  out.known = folders.Stat(path, sb);
  if (!out.known) return;
  out.size = sb.st_size;
  // Whole nanoseconds in one integer: 2 s and 5 ns become 2000000005.
  out.mtime = int64_t{sb.st_mtim.tv_sec} * 1000000000 + sb.st_mtim.tv_nsec;
  out.dev = static_cast<int64_t>(sb.st_dev);
  out.ino = static_cast<int64_t>(sb.st_ino);
}

// Four bytes per id, lowest byte first whatever the machine's own order: 258 is stored as 02 01 00
// 00, and -1 as four FF bytes.
std::string idsBlob(const std::vector<int32_t>& kids) {
  std::string b;
  b.reserve(kids.size() * 4);
  for (int32_t id : kids) {
    auto u = static_cast<uint32_t>(id);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  }
  return b;
}

// The whole bytes of a generated file.
Result<std::string> readAll(Materialisable& m, Store& store, int32_t id) {
  Result<ReadCloserPtr> r = m.Stream(store, id);
  if (!r) return r.err;
  std::string out;
  char buf[65536];
  for (;;) {
    Result<size_t> n = r.value->Read(buf, sizeof buf);
    if (!n) {
      (void)r.value->Close();
      // The read error is the one reported; a second error from Close is dropped.
      return n.err;
    }
    if (n.value == 0) break;
    out.append(buf, n.value);
  }
  // A failing Close fails the whole read too, so the bytes are returned only after a clean end.
  if (Error err = r.value->Close()) return err;
  return out;
}

}  // namespace

// Touches no writer state. It has to run on a new file before the first Write, whose statements
// need the tables to exist.
Error Writer::Create(Db& db) {
  std::string sql = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                    "; PRAGMA user_version = " + std::to_string(kFormatVersion) + ";";
  // A new file is always of this program's format (a writer primed from an older file keeps
  // writing that file's format into it).
  if (Error err = db.Exec(sql.c_str())) return err;
  return db.Exec(kSchemaSql);
}

// The flag goes in as the seed, so a list whose ids stay the same but whose disordered flag flips
// gets another digest and is written again.
uint64_t Writer::ListDigest(const std::vector<int32_t>& kids, bool disordered) {
  return XXH3_64bits_withSeed(kids.data(), kids.size() * sizeof(int32_t), disordered ? 1 : 0);
}

void Writer::KnowSymbol(uint32_t id, Sym s) {
  syms_.IdOf(s);
  (void)id;
  // The symbol is in the file already; left in the fresh list, it would be inserted again by the
  // next Write.
  syms_.fresh().clear();
}
// Folder ids must be primed without gaps from 1 up, because folderOf numbers a new folder by the
// count of known ones.
void Writer::KnowFolder(uint32_t id, std::string path) { folders_.emplace(std::move(path), id); }
// The digest has to come from ListDigest, since writeTrees compares it with one made there.
void Writer::KnowList(int tree, int32_t parent, uint64_t digest) {
  lists_[listKey(tree, parent)] = digest;
}
// Just the address is kept, and writeContents compares it without following it.
void Writer::KnowContents(int32_t id, const Materialisable* m) { contents_[id] = m; }

// Returns the folder's id, giving a new folder the next number and queueing it in `add` for the
// folders table. The first is 1, which leaves 0 free to mean "no folder" in a record's row; with
// three known, the next is 4.
uint32_t Writer::folderOf(std::string_view folder,
                          std::vector<std::pair<uint32_t, std::string>>& add) {
  auto [it, fresh] =
      folders_.try_emplace(std::string(folder), static_cast<uint32_t>(folders_.size() + 1));
  if (fresh) add.emplace_back(it->second, it->first);
  return it->second;
}

// All or nothing for the file: the first error skips the remaining steps and rolls back. The
// writer's own memory is not rolled back and may then claim rows the file lacks, so after an error
// this Writer must be dropped and the file written whole with a new one, as WorkspaceFiles does
// through its `broken` mark.
Error Writer::Write(Db& db, const Snapshot& s, Store& store, JobProgress* progress) {
  if (Error err = db.Exec("BEGIN")) return err;
  Error err = writeRecords(db, s, progress);
  if (!err) err = writeTrees(db, s);
  if (!err) err = writeSmallTables(db, s);
  if (!err) err = writeContents(db, s, store);
  if (!err) err = db.Exec("COMMIT");
  if (err) (void)db.Exec("ROLLBACK");
  return err;
}

// Fills a row that may be reused from an earlier record, so every field is set anew. It can add to
// the symbols, shared texts and folders, so only one thread may run it at a time. With `folders`
// null the disk is not looked at, and the caller fills in `src`.
void Writer::encode(int32_t id, const Record& r, Row& row, FolderStat* folders) {
  row.id = id;
  row.kind = r.typ;
  row.meta.clear();
  std::string_view path = r.path;
  size_t slash = path.rfind('/');
  row.folder = 0;
  std::string_view name = path;
  // "data/a/b.txt" splits into folder "data/a" and name "b.txt". A path with no slash, or with its
  // only slash in front such as "/x", keeps folder 0 and its whole text as the name.
  if (slash != std::string_view::npos && slash > 0) {
    row.folder = folderOf(path.substr(0, slash), newFolders_);
    name = path.substr(slash + 1);
  }
  row.name.assign(name);
  EncodeMeta(r.metadata, version_ >= 2 ? &name : nullptr, syms_, texts_, row.meta);
  row.size = r.size;
  row.flags = r.skipSystemFiles ? kFlagSkipSystemFiles : 0;
  row.src = Source();
  if (folders && onDisk(r.typ)) lookAt(*folders, r.path, row.src);
}

// Writes the rows first and the tables they refer to afterwards, because encoding the records is
// what discovers new texts, symbols and folders. Replacing by id lets the same statements serve a
// first save and a later change.
Error Writer::writeRecords(Db& db, const Snapshot& s, JobProgress* progress) {
  Result<Stmt> put = db.Prepare(
      "INSERT OR REPLACE INTO records(id, kind, folder, name, size, flags, meta, src_size, "
      "src_mtime, src_dev, src_ino) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  Result<Stmt> putSym = db.Prepare("INSERT OR REPLACE INTO symbols(id, text) VALUES(?1, ?2)");
  Result<Stmt> putFolder = db.Prepare("INSERT OR REPLACE INTO folders(id, path) VALUES(?1, ?2)");
  Result<Stmt> putText =
      db.Prepare("INSERT OR REPLACE INTO texts(id, ns, name, text) VALUES(?1, ?2, ?3, ?4)");
  if (!put || !putSym || !putFolder || !putText) return db.Fail("write records");
  newFolders_.clear();
  auto insert = [&](const Row& row) -> Error {
    Stmt& st = put.value;
    st.Bind(1, row.id);
    st.Bind(2, row.kind);
    st.Bind(3, row.folder);
    // The row outlives the step (StepDone resets the statement).
    st.BindTextRef(4, row.name);
    st.Bind(5, row.size);
    st.Bind(6, row.flags);
    st.BindBlobRef(7, row.meta);
    if (row.src.known) {
      st.Bind(8, row.src.size);
      st.Bind(9, row.src.mtime);
      st.Bind(10, row.src.dev);
      st.Bind(11, row.src.ino);
    }
    return StepDone(db, st, "write records");
  };
  if (s.all) {
    if (progress) progress->SetItemsTotal(static_cast<int64_t>(s.size));
    if (Error err = writeAll(s, insert, progress)) return err;
  } else {
    Row row;
    for (const auto& [id, r] : s.changed) {
      encode(id, r, row, &stat_);
      if (Error err = insert(row)) return err;
    }
  }
  if (s.size < size_) {
    // The table was emptied and filled again: rows past its end name nothing.
    Result<Stmt> cut = db.Prepare("DELETE FROM records WHERE id >= ?1");
    if (!cut) return cut.err;
    // Ids run from 0 to size - 1: when a table of 10 shrinks to 3, rows 3 to 9 go.
    cut.value.Bind(1, static_cast<int64_t>(s.size));
    if (Error err = StepDone(db, cut.value, "write records")) return err;
  }
  size_ = s.size;
  // Texts come before symbols: asking for the ids of a text's namespace and name may itself add
  // symbols, which the next loop then still picks up.
  for (const SharedTexts::Fresh& t : texts_.fresh()) {
    Stmt& st = putText.value;
    st.Bind(1, t.id);
    st.Bind(2, syms_.IdOf(t.ns));
    st.Bind(3, syms_.IdOf(t.name));
    st.BindText(4, t.text);
    if (Error err = StepDone(db, st, "write texts")) return err;
  }
  texts_.fresh().clear();
  for (const auto& [id, sym] : syms_.fresh()) {
    putSym.value.Bind(1, id);
    putSym.value.BindText(2, SymText(sym));
    if (Error err = StepDone(db, putSym.value, "write symbols")) return err;
  }
  syms_.fresh().clear();
  for (const auto& [id, path] : newFolders_) {
    putFolder.value.Bind(1, id);
    putFolder.value.BindText(2, path);
    if (Error err = StepDone(db, putFolder.value, "write folders")) return err;
  }
  return Error();
}

Error Writer::writeAll(const Snapshot& s, const std::function<Error(const Row&)>& insert,
                       JobProgress* progress) {
  // Three threads: one reads and encodes the records, one looks at their files on disk (one
  // stat each, mostly waiting on the system), and this one hands the rows to SQLite. Batches
  // go round between them, so the rows' room is reused.
  constexpr size_t kBatch = 2048;
  // The producer pauses while four batches wait, so a slow disk holds up at most 8192 encoded rows
  // in the queue.
  constexpr size_t kAhead = 4;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::vector<Row>> ready, spare;
  // Full size from the start, so the looker can fill elements without the lock while others are
  // being read: the vector never moves.
  std::vector<Source> sources(s.size);
  size_t looked = 0;  // sources below this id are filled in
  bool produced = false, stop = false;
  std::thread looker([&] {
    FolderStat folders;
    std::string room;
    for (size_t from = 0; from < s.size; from += kBatch) {
      // Same steps as the producer's batches, so `looked` comes to rest on batch ends: 2048, 4096,
      // 5000 for 5000 records.
      const size_t to = std::min(from + kBatch, s.size);
      for (size_t id = from; id < to; ++id) {
        const auto i = static_cast<int32_t>(id);
        if (onDisk(s.all->Typ(i))) lookAt(folders, s.all->Path(i, room), sources[id]);
      }
      std::lock_guard lk(mu);
      looked = to;
      cv.notify_all();
      if (stop) break;
    }
  });
  std::thread producer([&] {
    Record r;
    for (size_t from = 0; from < s.size; from += kBatch) {
      std::vector<Row> batch;
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return stop || ready.size() < kAhead; });
        if (stop) break;
        // A returned batch keeps its rows' string buffers, which encode then overwrites.
        if (!spare.empty()) {
          batch = std::move(spare.front());
          spare.pop_front();
        }
      }
      batch.resize(std::min(kBatch, s.size - from));
      for (size_t i = 0; i < batch.size(); ++i) {
        s.all->Read(static_cast<int32_t>(from + i), r);
        encode(static_cast<int32_t>(from + i), r, batch[i], nullptr);
      }
      std::lock_guard lk(mu);
      ready.push_back(std::move(batch));
      cv.notify_all();
    }
    // Reached after a stop as well as at the normal end, so the writing loop cannot wait forever
    // for another batch.
    std::lock_guard lk(mu);
    produced = true;
    cv.notify_all();
  });
  Error err;
  for (;;) {
    std::vector<Row> batch;
    {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return produced || !ready.empty(); });
      // `produced` may be set while batches still wait, so only an empty queue ends the loop.
      if (ready.empty()) break;
      batch = std::move(ready.front());
      ready.pop_front();
      // Wakes the producer, which may be waiting for room in the queue.
      cv.notify_all();
      const size_t end = static_cast<size_t>(batch.back().id) + 1;
      // Once `looked` has passed the batch, the looker no longer touches its sources and they can
      // be read unlocked. The looker gives up early only on `stop`, which is set after this loop,
      // so the wait ends.
      cv.wait(lk, [&] { return looked >= end; });
    }
    for (Row& row : batch) {
      row.src = sources[row.id];
      if ((err = insert(row))) break;
    }
    if (err) break;
    if (progress) progress->AddItemsDone(static_cast<int64_t>(batch.size()));
    std::lock_guard lk(mu);
    spare.push_back(std::move(batch));
  }
  {
    // After a failed insert the producer may be asleep on a full queue; this wakes it to quit.
    // Both threads use locals of this function, and writeRecords next reads the symbols, texts and
    // folders the producer filled, so both must be joined before returning.
    std::lock_guard lk(mu);
    stop = true;
    cv.notify_all();
  }
  producer.join();
  looker.join();
  return err;
}

// Writes only the child lists whose digest differs from the one remembered, then deletes the lists
// that are gone. Detached records are compared as a whole and, on any difference, all replaced.
Error Writer::writeTrees(Db& db, const Snapshot& s) {
  Result<Stmt> put = db.Prepare(
      "INSERT OR REPLACE INTO children(tree, parent, ids, disordered) VALUES(?1, ?2, ?3, ?4)");
  Result<Stmt> drop = db.Prepare("DELETE FROM children WHERE tree = ?1 AND parent = ?2");
  Result<Stmt> det = db.Prepare("INSERT INTO detached(tree, id, parent) VALUES(?1, ?2, ?3)");
  if (!put || !drop || !det) return db.Fail("write trees");
  // The detached records are rewritten only when they changed.
  std::string flat;
  for (const TreeImage* img : {&s.in, &s.out}) {
    for (const auto& [id, parent] : img->detached) flat += idsBlob({id, parent});
    // The -1 closes each tree's part, so a pair moving from one tree to the other changes the
    // digest.
    flat += idsBlob({-1});
  }
  const uint64_t detached = XXH3_64bits(flat.data(), flat.size());
  const bool detachedChanged = detached != detachedDigest_;
  if (detachedChanged) {
    if (Error err = db.Exec("DELETE FROM detached")) return err;
  }
  std::unordered_map<int64_t, uint64_t> now;
  for (int tree : {kInputTree, kOutputTree}) {
    const TreeImage& img = tree == kInputTree ? s.in : s.out;
    for (const TreeImage::List& l : img.lists) {
      uint64_t d = ListDigest(l.kids, l.disordered);
      int64_t key = listKey(tree, l.parent);
      // Noted even when the list is skipped as unchanged: whatever is missing from `now` is
      // deleted below.
      now[key] = d;
      auto it = lists_.find(key);
      if (it != lists_.end() && it->second == d) continue;
      put.value.Bind(1, tree);
      put.value.Bind(2, l.parent);
      put.value.BindBlob(3, idsBlob(l.kids));
      put.value.Bind(4, l.disordered ? 1 : 0);
      if (Error err = StepDone(db, put.value, "write trees")) return err;
    }
    for (const auto& [id, parent] : img.detached) {
      if (!detachedChanged) break;
      det.value.Bind(1, tree);
      det.value.Bind(2, id);
      det.value.Bind(3, parent);
      if (Error err = StepDone(db, det.value, "write trees")) return err;
    }
  }
  for (const auto& [key, d] : lists_) {
    if (now.count(key)) continue;
    drop.value.Bind(1, key >> 32);
    // Back to a signed id, undoing the cast in listKey.
    drop.value.Bind(2, static_cast<int32_t>(key & 0xFFFFFFFF));
    if (Error err = StepDone(db, drop.value, "write trees")) return err;
  }
  lists_.swap(now);
  detachedDigest_ = detached;
  return Error();
}

// Rewrites both tables together, and only when the unlinked or uncounted records or the record
// count changed.
Error Writer::writeSmallTables(Db& db, const Snapshot& s) {
  std::string flat;
  for (const auto& [id, parent] : s.in.unlinked) flat += idsBlob({id, parent});
  flat += idsBlob({-1});
  for (int32_t id : s.uncounted) flat += idsBlob({id});
  const uint64_t unlinked = XXH3_64bits(flat.data(), flat.size());
  if (unlinked == unlinkedDigest_ && s.size == infoSize_) return Error();
  if (Error err = db.Exec("DELETE FROM unlinked; DELETE FROM info")) {
    return err;
  }
  Result<Stmt> un = db.Prepare("INSERT INTO unlinked(id, parent, uncounted) VALUES(?1, ?2, ?3)");
  Result<Stmt> info = db.Prepare("INSERT INTO info(key, value) VALUES(?1, ?2)");
  if (!un || !info) return db.Fail("write tables");
  for (const auto& [id, parent] : s.in.unlinked) {
    un.value.Bind(1, id);
    un.value.Bind(2, parent);
    un.value.Bind(3, s.uncounted.count(id) ? 1 : 0);
    if (Error err = StepDone(db, un.value, "write unlinked records")) return err;
  }
  // Uncounted records that are not unlinked get a row with parent 0. With 7 unlinked under 2, and
  // 7 and 9 uncounted, the rows are (7, 2, 1) and (9, 0, 1).
  for (int32_t id : s.uncounted) {
    if (s.in.unlinked.count(id)) continue;
    un.value.Bind(1, id);
    un.value.Bind(2, 0);
    un.value.Bind(3, 1);
    if (Error err = StepDone(db, un.value, "write unlinked records")) return err;
  }
  info.value.BindText(1, "program");
  info.value.BindText(2, "sorrelby");
  if (Error err = StepDone(db, info.value, "write info")) return err;
  info.value.BindText(1, "records");
  info.value.Bind(2, static_cast<int64_t>(s.size));
  if (Error err = StepDone(db, info.value, "write info")) return err;
  unlinkedDigest_ = unlinked;
  infoSize_ = s.size;
  return Error();
}

// Stores where a record's bytes come from: archive members as a reference to the archive record
// and the path inside it, anything else as the bytes themselves. Sameness is judged by object, so
// content already written is not streamed again.
Error Writer::writeContents(Db& db, const Snapshot& s, Store& store) {
  Result<Stmt> put =
      db.Prepare("INSERT OR REPLACE INTO contents(id, archive, inside, bytes) VALUES(?1, ?2, ?3, ?4)");
  Result<Stmt> drop = db.Prepare("DELETE FROM contents WHERE id = ?1");
  if (!put || !drop) return db.Fail("write contents");
  std::unordered_map<int32_t, const Materialisable*> now;
  for (const auto& [id, m] : s.contents) {
    // Skipped entries stay out of `now`, so a row written for them earlier is deleted below.
    if (!m || static_cast<size_t>(id) >= s.size) continue;
    now[id] = m.get();
    auto it = contents_.find(id);
    if (it != contents_.end() && it->second == m.get()) continue;
    put.value.Bind(1, id);
    if (auto* a = dynamic_cast<ArchiveContents*>(m.get())) {
      put.value.Bind(2, a->archiveRec());
      put.value.BindText(3, a->archivePath());
    } else {
      // A generated file (a tag file, a table): its bytes as they are now.
      Result<std::string> bytes = readAll(*m, store, id);
      if (!bytes) return Error("write contents of record " + std::to_string(id) + ": " +
                               bytes.err.text());
      put.value.BindBlob(4, bytes.value);
    }
    if (Error err = StepDone(db, put.value, "write contents")) return err;
  }
  for (const auto& [id, m] : contents_) {
    if (now.count(id)) continue;
    drop.value.Bind(1, id);
    if (Error err = StepDone(db, drop.value, "write contents")) return err;
  }
  // From here on the writer remembers exactly the content rows of this snapshot.
  contents_.swap(now);
  return Error();
}

}  // namespace sorrelby::wsfile
