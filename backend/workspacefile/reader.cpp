/*
 * Loads a workspace file, which is an SQLite database, into a ReadOutcome: an image of the
 * records, trees and contents, plus a writer that is told what the file already holds. ReadFile
 * checks the file's kind, version and record count, then runs one reader per table, all sharing a
 * Ctx. Their order matters, since later tables refer to earlier ones by number. Numbers that are
 * used as an index are checked first, and the first failure ends the reading. A second thread
 * works out the report counters while the records are read.
 */
#include "workspacefile/reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "proto/record_kinds.h"
#include "reports/counts.h"
#include "reports/report_tally.h"
#include "store/archive_contents.h"
#include "workspacefile/format.h"
#include "workspacefile/record_codec.h"
#include "workspacefile/stored_contents.h"

namespace sorrelby::wsfile {
namespace {

// The most ids a file may hold: what an int32 id can name.
constexpr int64_t kMaxRecords = int64_t{1} << 31;

// The state the readers share. Symbols and texts are found by their id as index, folders by id -
// 1. `path` is a reference, so the caller's string must outlive the Ctx.
struct Ctx {
  const std::string& path;
  Db db;
  ReadOutcome out;
  std::vector<Sym> syms;
  std::vector<std::string> folders;  // by id - 1
  std::vector<std::string> texts;
  int64_t count = 0;
  int64_t version = 0;

  Error damaged(const std::string& why) const {
    return Error(path + " is damaged (" + why + "); the workspace was not changed");
  }
  // SQLite keeps the message of the latest failed call on the connection, so this must be called
  // before the connection is used again.
  Error sqlFail() const {
    return damaged(sqlite3_errmsg(const_cast<Db&>(db).Raw()));
  }
};

// The database header names the program that made the file (its application id, big-endian
// at byte 68), so a damaged file of ours is told apart from a file of another program.
bool isOurs(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  char h[72] = {};
  if (!f.read(h, sizeof h)) return false;
  // The length is given because the 16 bytes of the signature include the closing zero byte, which
  // a plain C string would drop.
  if (std::string_view(h, 16) != std::string_view("SQLite format 3\0", 16)) return false;
  uint32_t id = 0;
  // The cast to uint8_t keeps a byte above 0x7f from being sign-extended over the bytes already
  // gathered. The bytes 53 72 62 79 give 0x53726279.
  for (int i = 68; i < 72; ++i) id = (id << 8) | static_cast<uint8_t>(h[i]);
  return id == static_cast<uint32_t>(kApplicationId);
}

// Ids must run 0, 1, 2 without a gap, because the position in `syms` stands for the id from here
// on. Interning maps the file's numbering to this process's symbols.
Error readSymbols(Ctx& c) {
  Result<Stmt> st = c.db.Prepare("SELECT id, text FROM symbols ORDER BY id");
  if (!st) return c.sqlFail();
  int rc;
  while ((rc = st.value.Step()) == SQLITE_ROW) {
    if (st.value.Int(0) != static_cast<int64_t>(c.syms.size())) return c.damaged("symbols");
    Sym s = Intern(st.value.Bytes(1));
    c.out.writer.KnowSymbol(static_cast<uint32_t>(c.syms.size()), s);
    c.syms.push_back(s);
  }
  return rc == SQLITE_DONE ? Error() : c.sqlFail();
}

// Ids run from 0 as for the symbols. Namespace and name are indexes into `syms`, so readSymbols
// must have run before, and both are checked before they are used.
Error readTexts(Ctx& c) {
  Result<Stmt> st = c.db.Prepare("SELECT id, ns, name, text FROM texts ORDER BY id");
  if (!st) return c.sqlFail();
  int rc;
  while ((rc = st.value.Step()) == SQLITE_ROW) {
    const int64_t ns = st.value.Int(1), name = st.value.Int(2);
    if (st.value.Int(0) != static_cast<int64_t>(c.texts.size()) || ns < 0 ||
        ns >= static_cast<int64_t>(c.syms.size()) || name < 0 ||
        name >= static_cast<int64_t>(c.syms.size())) {
      return c.damaged("texts");
    }
    c.texts.emplace_back(st.value.Bytes(3));
    c.out.writer.KnowText(static_cast<uint32_t>(c.texts.size() - 1), c.syms[ns], c.syms[name],
                          c.texts.back());
  }
  return rc == SQLITE_DONE ? Error() : c.sqlFail();
}

// Folder ids start at 1, since a record uses 0 to say that it has no folder. Folder 3 is therefore
// folders[2].
Error readFolders(Ctx& c) {
  Result<Stmt> st = c.db.Prepare("SELECT id, path FROM folders ORDER BY id");
  if (!st) return c.sqlFail();
  int rc;
  while ((rc = st.value.Step()) == SQLITE_ROW) {
    if (st.value.Int(0) != static_cast<int64_t>(c.folders.size()) + 1) {
      return c.damaged("folders");
    }
    c.folders.emplace_back(st.value.Bytes(1));
    c.out.writer.KnowFolder(static_cast<uint32_t>(c.folders.size()), c.folders.back());
  }
  return rc == SQLITE_DONE ? Error() : c.sqlFail();
}

constexpr size_t kCountBatch = 1024;

// Counts, on a thread of its own, what the records handed to it contribute to the reports.
class CountingThread {
 public:
  // The thread keeps a reference to the counters and writes them just before it ends, so they must
  // outlive this object and not be read before Finish has returned.
  explicit CountingThread(Reports& counters) : thread_([this, &counters] { run(counters); }) {}
  ~CountingThread() { Finish(); }

  // Takes `batch` to count; gives back a batch already counted (or an empty one).
  std::vector<Record> Hand(std::vector<Record> batch) {
    std::unique_lock lk(mu_);
    // Blocks while four batches are waiting, which bounds the memory used when reading is faster
    // than counting.
    cv_.wait(lk, [&] { return queued_.size() < kAhead; });
    queued_.push_back(std::move(batch));
    cv_.notify_all();
    std::vector<Record> back;
    if (!spare_.empty()) {
      back = std::move(spare_.front());
      spare_.pop_front();
    }
    return back;
  }
  // Waits until every batch handed over is counted.
  void Finish() {
    {
      std::lock_guard lk(mu_);
      done_ = true;
      cv_.notify_all();
    }
    // The destructor calls Finish again after an explicit call; joinable() is false by then, so
    // the second call does not join twice. On an early error return the destructor is what joins
    // the thread.
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr size_t kAhead = 4;
  void run(Reports& counters) {
    ReportTally tally;
    for (;;) {
      std::vector<Record> batch;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return done_ || !queued_.empty(); });
        // Leaves only when the queue is empty, not as soon as done_ is set, so batches still
        // waiting at Finish are counted too.
        if (queued_.empty()) break;
        batch = std::move(queued_.front());
        queued_.pop_front();
        // Both sides wait on the same condition variable; this wakes a Hand that is waiting for
        // room.
        cv_.notify_all();
      }
      // Counted without the lock, so the reader can queue the next batch meanwhile.
      for (const Record& r : batch) RecordContributions(r, tally);
      std::lock_guard lk(mu_);
      spare_.push_back(std::move(batch));
    }
    tally.MoveInto(counters);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::vector<Record>> queued_, spare_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is there
};

// Builds each record in a slot of `batch`, appends it to the table and keeps the slot only if the
// record is to be counted. Needs the symbols, texts, folders and the uncounted set to be read
// already.
Error readRecords(Ctx& c, JobProgress& progress) {
  Result<Stmt> st = c.db.Prepare(
      "SELECT id, kind, folder, name, size, flags, meta, src_size, src_mtime, src_dev, src_ino "
      "FROM records ORDER BY id");
  if (!st) return c.sqlFail();
  progress.SetItemsTotal(c.count);
  Stmt& s = st.value;
  PackedRecords& table = *c.out.image.records;
  // The counters behind the reports are not kept in the file: each record counted in the
  // workspace adds what it contributes. That takes about as long as the rest, so another
  // thread does it, on batches of records that this one has read; the batches go round, so
  // the records' room is reused.
  CountingThread counting(c.out.image.counters);
  std::vector<Record> batch;
  size_t kept = 0;  // records of `batch` to be counted
  std::string nameText;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const int64_t id = s.Int(0);
    // Grows only while the batch is new; one that came back from the counting thread has its slots
    // already, and they are written over.
    if (kept == batch.size()) batch.resize(kept + 1);
    Record& r = batch[kept];
    // A record's id is its position in the table, so a gap in the ids cannot be accepted.
    if (id != static_cast<int64_t>(table.Size())) return c.damaged("records out of sequence");
    const int64_t kind = s.Int(1);
    // Zero is tested separately because a proto3 enum always has a value 0, which
    // RecordType_IsValid accepts.
    if (!v1::RecordType_IsValid(static_cast<int>(kind)) || kind == 0) {
      return c.damaged("record " + std::to_string(id) + " of an unknown kind");
    }
    r.typ = static_cast<v1::RecordType>(kind);
    const int64_t folder = s.Int(2);
    if (folder < 0 || folder > static_cast<int64_t>(c.folders.size())) {
      return c.damaged("record " + std::to_string(id) + " names a folder the file lacks");
    }
    std::string_view name = s.Bytes(3);
    if (folder == 0) {
      r.path.assign(name);
    } else {
      r.path = c.folders[folder - 1];
      r.path.push_back('/');
      r.path.append(name);
    }
    r.size = s.Int(4);
    r.skipSystemFiles = (s.Int(5) & kFlagSkipSystemFiles) != 0;
    if (c.version >= 2) nameText.assign(name);
    if (Error err = DecodeMeta(s.Bytes(6), c.version >= 2 ? &nameText : nullptr, c.syms, c.texts,
                               r.metadata)) {
      return c.damaged("record " + std::to_string(id) + ": " + err.text());
    }
    // A null src_size means that no source was noted for the record; the other three columns are
    // read only when it is present.
    if (!s.IsNull(7)) {
      c.out.sources.push_back({static_cast<int32_t>(id), s.Int(7), s.Int(8), s.Int(9), s.Int(10)});
    }
    table.Append(r);
    // For an uncounted record `kept` stays as it is, so the next record takes over the same slot.
    // The batch is handed over once 1024 slots are kept.
    if (!c.out.image.uncounted.count(static_cast<int32_t>(id)) && ++kept == kCountBatch) {
      batch = counting.Hand(std::move(batch));
      kept = 0;
    }
    if ((id & 1023) == 1023) progress.AddItemsDone(1024);
  }
  // Cuts off slots left from an earlier round, which would otherwise be counted twice: with 10
  // kept in a reused batch of 1024, the last 1014 go.
  batch.resize(kept);
  (void)counting.Hand(std::move(batch));
  // The counters are complete only after this, so it comes before the function can succeed.
  counting.Finish();
  if (rc != SQLITE_DONE) return c.sqlFail();
  if (static_cast<int64_t>(table.Size()) != c.count || c.count < 3) {
    return c.damaged("records missing");
  }
  static const std::pair<int, v1::RecordType> fixed[] = {{0, v1::RECORD_TYPE_SCHEMA},
                                                          {1, v1::RECORD_TYPE_ROOT},
                                                          {2, v1::RECORD_TYPE_ROOT}};
  for (const auto& [id, kind] : fixed) {
    // Safe to index, as the check above made sure of at least three records.
    if (table.Typ(id) != kind) return c.damaged("no schema record and roots");
  }
  return Error();
}

// Reads both trees and checks that each is a tree over the table's ids hanging from its root.
Error readTrees(Ctx& c) {
  Result<Stmt> st = c.db.Prepare("SELECT tree, parent, ids, disordered FROM children");
  if (!st) return c.sqlFail();
  auto inTable = [&](int64_t id) { return id >= 0 && id < c.count; };
  int rc;
  while ((rc = st.value.Step()) == SQLITE_ROW) {
    int64_t tree = st.value.Int(0), parent = st.value.Int(1);
    std::string_view ids = st.value.Bytes(2);
    if ((tree != kInputTree && tree != kOutputTree) || !inTable(parent) || ids.size() % 4 != 0) {
      return c.damaged("trees");
    }
    TreeImage::List l;
    l.parent = static_cast<int32_t>(parent);
    l.disordered = st.value.Int(3) != 0;
    // Each id is four bytes, lowest byte first: 2C 01 00 00 is 300. A value above the int32 range
    // turns negative and is refused by inTable.
    for (size_t i = 0; i < ids.size(); i += 4) {
      uint32_t u = 0;
      for (int b = 0; b < 4; ++b) u |= uint32_t{static_cast<uint8_t>(ids[i + b])} << (8 * b);
      auto id = static_cast<int32_t>(u);
      // The schema record and the roots never hang below anything.
      if (!inTable(id) || id <= 2) return c.damaged("trees");
      l.kids.push_back(id);
    }
    // The digest is taken before the list is moved into the image.
    c.out.writer.KnowList(static_cast<int>(tree), l.parent,
                          Writer::ListDigest(l.kids, l.disordered));
    (tree == kInputTree ? c.out.image.in : c.out.image.out).lists.push_back(std::move(l));
  }
  if (rc != SQLITE_DONE) return c.sqlFail();
  for (TreeImage* t : {&c.out.image.in, &c.out.image.out}) {
    std::vector<int32_t> parent(static_cast<size_t>(c.count), -1);
    for (const TreeImage::List& l : t->lists) {
      for (int32_t id : l.kids) {
        // Catches an id that stands in two lists as well as one that stands twice in the same
        // list. Each id thus has at most one parent, which the walk below relies on.
        if (parent[id] != -1) return c.damaged("a record in two places");
        parent[id] = l.parent;
      }
    }
    // No cycles: walking up from any id ends. (A list need not hang from the root: a record
    // unlinked on its own keeps its children until they are unlinked too.)
    std::vector<uint8_t> state(static_cast<size_t>(c.count), 0);  // 1: on the path, 2: ends
    std::vector<int32_t> path;
    // Each walk stops at a root (-1) or at an id already visited. Meeting state 2 is fine, as that
    // id is known to end; meeting state 1 means that the walk has come back to its own path. With
    // 5 under 4 and 4 under 5, starting at 4 marks 4 and 5, then finds 4 in state 1. No id is
    // walked twice, so the time grows linearly with the count.
    for (int64_t start = 0; start < c.count; ++start) {
      path.clear();
      int32_t id = static_cast<int32_t>(start);
      while (id >= 0 && state[id] == 0) {
        state[id] = 1;
        path.push_back(id);
        id = parent[id];
      }
      if (id >= 0 && state[id] == 1) return c.damaged("a cycle in a tree");
      for (int32_t p : path) state[p] = 2;
    }
  }
  Result<Stmt> det = c.db.Prepare("SELECT tree, id, parent FROM detached");
  if (!det) return c.sqlFail();
  while ((rc = det.value.Step()) == SQLITE_ROW) {
    int64_t tree = det.value.Int(0), id = det.value.Int(1), parent = det.value.Int(2);
    if ((tree != kInputTree && tree != kOutputTree) || !inTable(id) || id <= 2 ||
        !inTable(parent)) {
      return c.damaged("trees");
    }
    (tree == kInputTree ? c.out.image.in : c.out.image.out)
        .detached.emplace_back(static_cast<int32_t>(id), static_cast<int32_t>(parent));
  }
  return rc == SQLITE_DONE ? Error() : c.sqlFail();
}

// Fills the set of uncounted ids that readRecords consults, so it has to run first. It can check
// ids only against the declared count, as the table is still empty.
Error readUnlinked(Ctx& c) {
  Result<Stmt> un = c.db.Prepare("SELECT id, parent, uncounted FROM unlinked");
  if (!un) return c.sqlFail();
  int rc;
  while ((rc = un.value.Step()) == SQLITE_ROW) {
    int64_t id = un.value.Int(0), parent = un.value.Int(1);
    if (id < 3 || id >= c.count || parent < 0 || parent >= c.count) return c.damaged("unlinked");
    // Parent 0 is the schema record, which holds no children, so it means that there is no former
    // parent to note; such a row may still mark its record as uncounted.
    if (parent != 0) c.out.image.in.unlinked[static_cast<int32_t>(id)] = static_cast<int32_t>(parent);
    if (un.value.Int(2) != 0) c.out.image.uncounted.insert(static_cast<int32_t>(id));
  }
  return rc == SQLITE_DONE ? Error() : c.sqlFail();
}

Error readContents(Ctx& c) {
  Result<Stmt> co = c.db.Prepare("SELECT id, archive, inside, bytes FROM contents");
  if (!co) return c.sqlFail();
  int rc;
  while ((rc = co.value.Step()) == SQLITE_ROW) {
    int64_t id = co.value.Int(0);
    if (id < 3 || id >= c.count) return c.damaged("contents");
    MaterialisablePtr m;
    // The archive column decides the form: with a value, the contents are an entry inside that
    // record's archive; when null, the bytes are in the row itself.
    if (!co.value.IsNull(1)) {
      int64_t archive = co.value.Int(1);
      if (archive < 0 || archive >= c.count) return c.damaged("contents");
      m = NewArchiveContents(static_cast<int32_t>(archive), std::string(co.value.Bytes(2)), 0);
    } else {
      m = NewStoredContents(std::string(co.value.Bytes(3)));
    }
    // Has to come before the move below, which leaves `m` without its pointer.
    c.out.writer.KnowContents(static_cast<int32_t>(id), m.get());
    c.out.image.contents.emplace(static_cast<int32_t>(id), std::move(m));
  }
  return rc == SQLITE_DONE ? Error() : c.sqlFail();
}

}  // namespace

// Touches no open workspace: everything goes into the returned outcome, which is why the errors
// can say that the workspace was not changed.
Result<ReadOutcome> ReadFile(const std::string& path, JobProgress& progress) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) {
    return Error("open " + path + ": " + ErrnoText(errno));
  }
  if (!S_ISREG(sb.st_mode)) return Error("open " + path + ": not a file");
  Ctx c{path, {}, {}, {}, {}, {}, 0, 0};
  // Read-write (nothing is written) so that a journal left by a killed autosave is rolled in;
  // SQLite falls back to reading only when the file is write-protected.
  if (Error err = c.db.Open(path, SQLITE_OPEN_READWRITE)) return err;
  const Error notOurs(path + " is not a Sorrelby workspace file; the workspace was not changed");
  // A file of another kind fails the first read of the header.
  if (!isOurs(path)) return notOurs;
  Result<Stmt> ver = c.db.Prepare("PRAGMA user_version");
  if (!ver || ver.value.Step() != SQLITE_ROW) return c.sqlFail();
  // Checked before any table is read, since a newer format may have other tables. Formats 1 and 2
  // pass, 3 is refused.
  if (ver.value.Int(0) > kFormatVersion) {
    return Error(path + " was saved by a newer version of Sorrelby (file format " +
                 std::to_string(ver.value.Int(0)) + ", this version reads format " +
                 std::to_string(kFormatVersion) + "); the workspace was not changed");
  }
  c.version = ver.value.Int(0);
  c.out.writer.KnowVersion(static_cast<int>(c.version));
  Result<Stmt> info = c.db.Prepare("SELECT value FROM info WHERE key = 'records'");
  if (!info) return c.sqlFail();
  if (info.value.Step() != SQLITE_ROW) return c.damaged("no record count");
  c.count = info.value.Int(0);
  // Must hold before the readers run: they check ids against this count, and readTrees sizes its
  // arrays by it.
  if (c.count < 3 || c.count >= kMaxRecords) return c.damaged("record count");
  progress.SetActivity("reading the workspace file");
  if (Error err = readSymbols(c)) return err;
  // Comes before the records, which need the uncounted set; texts need the symbols, and records
  // need texts and folders as well.
  if (Error err = readUnlinked(c)) return err;
  if (Error err = readTexts(c)) return err;
  if (Error err = readFolders(c)) return err;
  if (Error err = readRecords(c, progress)) return err;
  if (Error err = readTrees(c)) return err;
  if (Error err = readContents(c)) return err;
  c.out.writer.KnowSize(static_cast<size_t>(c.count));
  // The explicit move is needed because a member of a local is not moved on return by itself.
  return std::move(c.out);
}

}  // namespace sorrelby::wsfile
