#include "store/archive_fs_sessions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "store/archive_fs_limits.h"
#include "store/read_closers.h"

namespace sorrelby {

namespace {

constexpr size_t kMaxQuietArchives = 16;       // known archives nothing is going on in
constexpr size_t kMaxIndexedEntries = 1 << 21;  // over the indexes of those archives
constexpr size_t kMaxIdlePasses = 4;            // over archives no job announced reads from
// How far ahead of the entry it asks for a job that may pass over records still gets the
// entries a pass moves past: a little more than the reads its workers have in flight.
constexpr int64_t kWindow = 16;
constexpr size_t kBlock = 1 << 16;

struct Pass {
  std::unique_ptr<ArchiveReader> reader;
  int64_t cursor = 0;  // ordinal of the header the next Next() returns
  uint64_t lastUse = 0;
};

// Small entries are kept in memory, up to a total; larger ones in a file in the cache folder.
constexpr int64_t kMemorySpill = 256 << 10;
constexpr int64_t kMemorySpillTotal = 64 << 20;
std::atomic<int64_t> memorySpilled{0};

struct Spill {
  bool inMemory = false;
  std::string bytes;  // in memory
  std::string path;   // else
  int64_t size = 0;   // bytes taken from the memory total or the cache budget
  int64_t refs = 0;   // announced reads it still serves
};

// A stream over bytes held in memory.
class BytesStream : public ReadCloser {
 public:
  explicit BytesStream(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> Read(void* buf, size_t n) override {
    size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  Error Close() override { return {}; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

struct Busy {
  int64_t end = 0;  // the pass's cursor once it is given back
  std::thread::id owner;
};

}  // namespace

struct AnnouncedReads::State {
  struct Want {
    int64_t remaining = 0;
    int64_t rank = 0;  // place of its first read among the announced ones
  };
  bool readsAll = false;
  std::unordered_map<int64_t, Want> wants;
};

namespace {

struct Archive {
  std::shared_ptr<ReadCloser> file;  // passes read its descriptor with pread
  std::string name;
  std::shared_ptr<const ArchiveIndex> index;
  bool building = false;  // a thread is building the index
  std::vector<std::unique_ptr<Pass>> idle;
  std::map<uint64_t, Busy> busy;
  std::map<int64_t, Spill> spills;
  std::vector<AnnouncedReads::State*> announced;
  int users = 0;  // calls working on it with the lock let go
  uint64_t lastUse = 0;

  bool quiet() const {
    return busy.empty() && announced.empty() && spills.empty() && users == 0 && !building;
  }
};

struct Registry {
  std::mutex mu;
  std::condition_variable cv;
  std::map<ArchiveKey, Archive> archives;
  std::map<std::thread::id, int> held;  // streams each thread holds
  uint64_t clock = 0;
  uint64_t nextBusy = 1;
  std::atomic<int64_t> passesOpened{0};
};

// Never destroyed: streams may be closed while the process exits.
Registry& reg() {
  static auto* r = new Registry;
  return *r;
}

void removeSpill(Spill& s) {
  if (s.inMemory) {
    memorySpilled.fetch_sub(s.size);
    return;
  }
  ::unlink(s.path.c_str());
  CacheBudget::Give(s.size);
}

// Drops what nobody needs beyond the few most recently used. Under the lock.
void trim(Registry& g) {
  std::vector<std::pair<uint64_t, std::unique_ptr<Pass>*>> idle;
  for (auto& [key, a] : g.archives) {
    if (!a.announced.empty()) continue;
    for (auto& p : a.idle) idle.emplace_back(p->lastUse, &p);
  }
  if (idle.size() > kMaxIdlePasses) {
    std::sort(idle.begin(), idle.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (size_t i = kMaxIdlePasses; i < idle.size(); ++i) idle[i].second->reset();
    for (auto& [key, a] : g.archives) {
      std::erase_if(a.idle, [](const std::unique_ptr<Pass>& p) { return !p; });
    }
  }
  std::vector<std::pair<uint64_t, ArchiveKey>> quiet;
  size_t entries = 0;
  for (auto& [key, a] : g.archives) {
    if (a.idle.empty() && a.busy.empty() && a.users == 0) a.file.reset();
    if (a.quiet()) {
      quiet.emplace_back(a.lastUse, key);
      if (a.index) entries += a.index->entries.size();
    }
  }
  std::sort(quiet.begin(), quiet.end());
  for (size_t i = 0; i < quiet.size(); ++i) {
    size_t left = quiet.size() - i;
    if (left <= kMaxQuietArchives && entries <= kMaxIndexedEntries) break;
    auto it = g.archives.find(quiet[i].second);
    if (it->second.index) entries -= it->second.index->entries.size();
    g.archives.erase(it);
  }
}

// The announced reads left for ordinal `c`, counting only the announcements that want it kept
// when a pass moves past it on its way to `d`.
int64_t keptFor(const Archive& a, int64_t c, int64_t d) {
  int64_t refs = 0;
  for (const AnnouncedReads::State* st : a.announced) {
    auto w = st->wants.find(c);
    if (w == st->wants.end() || w->second.remaining <= 0) continue;
    bool keep = st->readsAll;
    if (!keep) {
      auto target = st->wants.find(d);
      keep = target != st->wants.end() && target->second.rank - w->second.rank <= kWindow;
    }
    if (keep) refs += w->second.remaining;
  }
  return refs;
}

int64_t wanted(const Archive& a, int64_t d) {
  int64_t n = 0;
  for (const AnnouncedReads::State* st : a.announced) {
    auto w = st->wants.find(d);
    if (w != st->wants.end()) n += std::max<int64_t>(0, w->second.remaining);
  }
  return n;
}

void served(Archive& a, int64_t d) {
  for (AnnouncedReads::State* st : a.announced) {
    auto w = st->wants.find(d);
    if (w != st->wants.end() && w->second.remaining > 0) {
      --w->second.remaining;
      return;
    }
  }
}

// Marks the archive in use for the length of a call, so that trim leaves it alone while the
// lock is let go.
class Use {
 public:
  Use(Registry& g, const ArchiveKey& key) : g_(g) {
    std::lock_guard lock(g.mu);
    a_ = &g.archives[key];
    ++a_->users;
    a_->lastUse = ++g.clock;
  }
  ~Use() {
    std::lock_guard lock(g_.mu);
    --a_->users;
    trim(g_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  Archive& archive() { return *a_; }

 private:
  Registry& g_;
  Archive* a_;
};

// Gives the archive a file to read when it has none; closes `src` otherwise.
void adopt(Registry& g, Archive& a, ReadCloserPtr src, const std::string& name) {
  {
    std::lock_guard lock(g.mu);
    a.name = name;
    if (!a.file) {
      a.file = std::shared_ptr<ReadCloser>(std::move(src));
      return;
    }
  }
  src->Close();
}

Result<std::shared_ptr<const ArchiveIndex>> ensureIndex(Registry& g, Archive& a) {
  std::unique_lock lk(g.mu);
  g.cv.wait(lk, [&] { return !a.building; });
  if (a.index) return a.index;
  a.building = true;
  std::shared_ptr<ReadCloser> file = a.file;
  std::string name = a.name;
  lk.unlock();
  Result<std::shared_ptr<ArchiveIndex>> built = Error(name + ": the archive is not open");
  if (file) {
    auto r = ArchiveReader::Open({file->Fd(), nullptr}, name);
    built = r ? ArchiveIndex::Build(*r.value) : Result<std::shared_ptr<ArchiveIndex>>(r.err);
  }
  // Bytes that were an archive when they were listed and are none now.
  if (IsNotAnArchive(built.err)) built = Error(name + ": " + built.err.text());
  lk.lock();
  a.building = false;
  if (built) a.index = built.value;
  g.cv.notify_all();
  if (!built) return built.err;
  return a.index;
}

// Copies the data of the entry the pass stands at into a new spill file. Nothing is kept when
// any of it fails: the reader that asks for the entry later then reads it itself and meets
// the error.
std::optional<Spill> writeSpill(Pass& pass, const IndexedEntry& e, const std::string& archive) {
  Spill s;
  if (e.size <= kMemorySpill) {
    s.inMemory = memorySpilled.fetch_add(e.size) + e.size <= kMemorySpillTotal;
    if (s.inMemory) {
      s.size = e.size;
    } else {
      memorySpilled.fetch_sub(e.size);
    }
  }
  int fd = -1;
  if (!s.inMemory) {
    auto made = NewCacheFile("spill-", s.path);
    if (!made) return std::nullopt;
    fd = made.value;
  }
  ExpansionCheck check(e.name, archive);
  int64_t start = pass.reader->BytesRead();
  std::vector<char> buf(kBlock);
  bool ok = !check.Declared(e.size);
  while (ok) {
    Result<size_t> got = pass.reader->Read(buf.data(), buf.size());
    if (!got) ok = false;
    if (!ok || got.value == 0) break;
    auto n = static_cast<int64_t>(got.value);
    if (check.Produced(n, pass.reader->BytesRead() - start)) ok = false;
    if (!ok) break;
    if (s.inMemory) {
      // No more than the declared size was set aside.
      ok = static_cast<int64_t>(s.bytes.size()) + n <= s.size;
      if (ok) s.bytes.append(buf.data(), got.value);
      continue;
    }
    if (CacheBudget::Take(n, e.name, archive)) {
      ok = false;
      break;
    }
    s.size += n;
    for (size_t done = 0; ok && done < got.value;) {
      ssize_t w = ::write(fd, buf.data() + done, got.value - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += static_cast<size_t>(w);
    }
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    removeSpill(s);
    return std::nullopt;
  }
  return s;
}

// A stream over the data of the entry a pass stands at; gives the pass back when it ends.
class PassStream : public ReadCloser {
 public:
  PassStream(Registry& g, Archive& a, std::unique_ptr<Pass> pass, uint64_t busyId,
             std::shared_ptr<ReadCloser> file, ExpansionCheck check)
      : g_(g), a_(a), pass_(std::move(pass)), busyId_(busyId), file_(std::move(file)),
        check_(std::move(check)), start_(pass_->reader->BytesRead()),
        owner_(std::this_thread::get_id()) {}
  ~PassStream() override { release(false); }

  Result<size_t> Read(void* buf, size_t n) override {
    if (!pass_) return size_t{0};
    Result<size_t> got = pass_->reader->Read(buf, n);
    if (!got) {
      release(true);
      return got.err;
    }
    if (got.value == 0) {
      release(false);
      return size_t{0};
    }
    Error err =
        check_.Produced(static_cast<int64_t>(got.value), pass_->reader->BytesRead() - start_);
    if (err) {
      release(true);
      return err;
    }
    return got;
  }
  Error Close() override {
    release(false);
    return {};
  }

 private:
  // A pass that failed, or stopped inside an entry that was refused, is not worth going on.
  void release(bool spent) {
    if (released_) return;
    released_ = true;
    std::unique_ptr<Pass> drop;
    {
      std::lock_guard lock(g_.mu);
      a_.busy.erase(busyId_);
      if (--g_.held[owner_] <= 0) g_.held.erase(owner_);
      if (spent) {
        drop = std::move(pass_);
      } else {
        pass_->lastUse = ++g_.clock;
        a_.idle.push_back(std::move(pass_));
      }
      trim(g_);
    }
    g_.cv.notify_all();
  }

  Registry& g_;
  Archive& a_;
  std::unique_ptr<Pass> pass_;
  uint64_t busyId_;
  std::shared_ptr<ReadCloser> file_;
  ExpansionCheck check_;
  int64_t start_;
  std::thread::id owner_;
  bool released_ = false;
};

}  // namespace

std::optional<ArchiveKey> KeyOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ArchiveKey k;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  k.size = st.st_size;
  k.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  k.ctimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return k;
}

void RememberIndex(int fd, std::shared_ptr<const ArchiveIndex> index) {
  auto key = KeyOf(fd);
  if (!key) return;
  Registry& g = reg();
  std::lock_guard lock(g.mu);
  Archive& a = g.archives[*key];
  a.index = std::move(index);
  a.lastUse = ++g.clock;
  trim(g);
}

Result<IndexedArchive> IndexArchive(ReadCloserPtr src, const std::string& name) {
  auto key = KeyOf(src->Fd());
  if (!key) {
    src->Close();
    return Error(name + ": archive entries are only read from files");
  }
  Registry& g = reg();
  Use use(g, *key);
  adopt(g, use.archive(), std::move(src), name);
  auto index = ensureIndex(g, use.archive());
  if (!index) return index.err;
  return IndexedArchive{*key, index.value};
}

Result<ReadCloserPtr> OpenEntry(ReadCloserPtr src, const std::string& name,
                                const std::string& entry) {
  auto key = KeyOf(src->Fd());
  if (!key) {
    src->Close();
    return Error(name + ": archive entries are only read from files");
  }
  Registry& g = reg();
  Use use(g, *key);
  Archive& a = use.archive();
  adopt(g, a, std::move(src), name);
  auto indexed = ensureIndex(g, a);
  if (!indexed) return indexed.err;
  const ArchiveIndex& index = *indexed.value;
  const IndexedEntry* e = index.Find(entry);
  if (e == nullptr) {
    if (index.stop) return index.stop;
    return Error("no entry " + entry + " in " + name);
  }
  if (Error err = index.Dangling(*e, name)) return err;
  ExpansionCheck check(entry, name);
  if (Error err = check.Declared(e->size)) return err;
  const int64_t d = e->dataOrdinal;
  const std::thread::id me = std::this_thread::get_id();
  bool keepD = true;

  for (;;) {
    std::unique_ptr<Pass> pass;
    uint64_t busyId = 0;
    std::shared_ptr<ReadCloser> file;
    {
      std::unique_lock lk(g.mu);
      for (;;) {
        auto sp = a.spills.find(d);
        if (sp != a.spills.end()) {
          Spill& spill = sp->second;
          ReadCloserPtr kept;
          bool last = --spill.refs <= 0;
          if (spill.inMemory) {
            kept = std::make_unique<BytesStream>(last ? std::move(spill.bytes) : spill.bytes);
          } else if (int fd = ::open(spill.path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            kept = std::make_unique<FileReadCloser>(fd);
          }
          if (last) {
            removeSpill(spill);
            a.spills.erase(sp);
          }
          if (kept) {
            served(a, d);
            return kept;
          }
          continue;  // the spill file is gone (the cache folder was emptied): read it again
        }
        Pass* best = nullptr;
        for (auto& p : a.idle) {
          if (p->cursor <= d && (best == nullptr || p->cursor > best->cursor)) best = p.get();
        }
        if (best != nullptr) {
          auto it = std::find_if(a.idle.begin(), a.idle.end(),
                                 [&](const std::unique_ptr<Pass>& p) { return p.get() == best; });
          pass = std::move(*it);
          a.idle.erase(it);
          break;
        }
        bool worthWaiting = !g.held.contains(me) &&
                            std::any_of(a.busy.begin(), a.busy.end(), [&](const auto& b) {
                              return b.second.end <= d && b.second.owner != me;
                            });
        if (!worthWaiting) break;
        g.cv.wait(lk);
      }
      busyId = g.nextBusy++;
      a.busy[busyId] = Busy{d + 1, me};
      ++g.held[me];
      file = a.file;
    }
    // Gives the pass slot back when this attempt ends without a stream.
    auto giveBack = [&](std::unique_ptr<Pass> keep) {
      {
        std::lock_guard lock(g.mu);
        a.busy.erase(busyId);
        if (--g.held[me] <= 0) g.held.erase(me);
        if (keep) {
          keep->lastUse = ++g.clock;
          a.idle.push_back(std::move(keep));
        }
      }
      g.cv.notify_all();
    };
    if (!pass) {
      auto r = ArchiveReader::Open({file ? file->Fd() : -1, nullptr}, name);
      if (!r) {
        giveBack(nullptr);
        return r.err;
      }
      g.passesOpened.fetch_add(1);
      pass = std::make_unique<Pass>();
      pass->reader = std::move(r.value);
    }
    // Move to entry d, keeping the announced entries passed on the way. The entry asked for
    // is kept too when more reads of it were announced (hard links to it, say).
    EntryHeader h;
    Error err;
    bool keptD = false, spent = false;
    while (pass->cursor <= d) {
      Result<bool> next = pass->reader->Next(h);
      if (!next) err = next.err;
      else if (!next.value) err = Error(name + ": the archive ended before entry " + entry);
      if (err) break;
      int64_t c = pass->cursor++;
      int64_t refs = 0;
      {
        std::lock_guard lock(g.mu);
        if (!a.spills.contains(c)) {
          refs = c < d ? keptFor(a, c, d) : (keepD && wanted(a, d) > 1 ? wanted(a, d) : 0);
        }
      }
      if (refs == 0) continue;
      std::optional<Spill> s = writeSpill(*pass, index.entries[static_cast<size_t>(c)], name);
      if (c == d) {
        // Part of d's data is gone either way: this pass cannot serve it any more.
        spent = !s;
        keptD = s.has_value();
      }
      if (!s) continue;
      s->refs = refs;
      std::lock_guard lock(g.mu);
      a.spills.emplace(c, std::move(*s));
    }
    if (err) {
      giveBack(nullptr);
      return err;
    }
    if (spent || keptD) {
      if (spent) keepD = false;  // read it plainly on the next attempt
      giveBack(spent ? nullptr : std::move(pass));
      continue;
    }
    {
      std::lock_guard lock(g.mu);
      served(a, d);
    }
    return ReadCloserPtr(std::make_unique<PassStream>(g, a, std::move(pass), busyId,
                                                      std::move(file), std::move(check)));
  }
}

AnnouncedReads::AnnouncedReads(const ArchiveKey& key, const std::vector<int64_t>& ordinals,
                               bool readsAll)
    : key_(key), state_(std::make_unique<State>()) {
  state_->readsAll = readsAll;
  for (size_t i = 0; i < ordinals.size(); ++i) {
    auto [it, fresh] = state_->wants.try_emplace(ordinals[i]);
    if (fresh) it->second.rank = static_cast<int64_t>(i);
    ++it->second.remaining;
  }
  Registry& g = reg();
  std::lock_guard lock(g.mu);
  Archive& a = g.archives[key_];
  a.announced.push_back(state_.get());
  a.lastUse = ++g.clock;
}

AnnouncedReads::~AnnouncedReads() {
  Registry& g = reg();
  std::lock_guard lock(g.mu);
  auto it = g.archives.find(key_);
  if (it == g.archives.end()) return;
  Archive& a = it->second;
  std::erase(a.announced, state_.get());
  for (auto sp = a.spills.begin(); sp != a.spills.end();) {
    if (wanted(a, sp->first) > 0) {
      ++sp;
      continue;
    }
    removeSpill(sp->second);
    sp = a.spills.erase(sp);
  }
  trim(g);
}

int64_t PassesOpened() { return reg().passesOpened.load(); }

}  // namespace sorrelby
