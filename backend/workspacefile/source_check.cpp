#include "workspacefile/source_check.h"

#include <sys/stat.h>

#include <string_view>
#include <thread>

#include "metadata/meta.h"
#include "proto/record_kinds.h"
#include "workspacefile/folder_stat.h"

namespace sorrelby::wsfile {
namespace {

// Sets the mark, replacing an earlier one.
void mark(Record& r, const char* what) {
  static const Sym ns = Intern(SorrelbyNamespace), name = Intern("source_check");
  for (Meta& m : r.metadata) {
    if (m.ns == ns && m.name == name) {
      m.value = what;
      return;
    }
  }
  Meta m;
  m.ns = ns;
  m.name = name;
  m.value = what;
  r.metadata.push_back(std::move(m));
}

}  // namespace

SourceTally CheckSources(PackedRecords& table, const std::vector<SourceInfo>& sources,
                         JobProgress& progress) {
  progress.SetActivity("looking at the source files");
  // Looking is mostly waiting on the system: two threads, each over its half, each keeping its
  // folder open; the marks are set after, on this thread (the table is not thread-safe for
  // changes).
  enum : uint8_t { kSame = 0, kMissing, kChanged };
  std::vector<uint8_t> verdict(sources.size(), kSame);
  auto look = [&](size_t from, size_t to) {
    FolderStat folders;
    std::string room;
    struct stat sb;
    for (size_t i = from; i < to; ++i) {
      const SourceInfo& s = sources[i];
      if (!folders.Stat(table.Path(s.id, room), sb)) {
        verdict[i] = kMissing;
      } else if (!S_ISDIR(sb.st_mode) &&
                 (sb.st_size != s.size ||
                  int64_t{sb.st_mtim.tv_sec} * 1000000000 + sb.st_mtim.tv_nsec != s.mtime ||
                  // A disk mounted again may get another device number; on the same device,
                  // another inode is another file put in its place.
                  (static_cast<int64_t>(sb.st_dev) == s.dev &&
                   static_cast<int64_t>(sb.st_ino) != s.ino))) {
        verdict[i] = kChanged;
      }
    }
  };
  const size_t half = sources.size() / 2;
  std::thread other(look, half, sources.size());
  look(0, half);
  other.join();
  SourceTally t;
  Record r;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (verdict[i] == kSame) continue;
    ++(verdict[i] == kMissing ? t.missing : t.changed);
    table.Read(sources[i].id, r);
    mark(r, verdict[i] == kMissing ? "missing" : "changed");
    table.Replace(sources[i].id, r);
  }
  return t;
}

}  // namespace sorrelby::wsfile
