#include "workspacefile/source_check.h"

#include <sys/stat.h>

#include <string_view>

#include "metadata/meta.h"
#include "proto/record_kinds.h"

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
  SourceTally t;
  progress.SetActivity("looking at the source files");
  std::string room;
  Record r;
  for (const SourceInfo& s : sources) {
    std::string_view path = table.Path(s.id, room);
    const std::string p(path);
    struct stat sb;
    const char* what = nullptr;
    if (::lstat(p.c_str(), &sb) != 0) {
      what = "missing";
      ++t.missing;
    } else if (!S_ISDIR(sb.st_mode) &&
               (sb.st_size != s.size ||
                int64_t{sb.st_mtim.tv_sec} * 1000000000 + sb.st_mtim.tv_nsec != s.mtime ||
                // A disk mounted again may get another device number; on the same device,
                // another inode is another file put in its place.
                (static_cast<int64_t>(sb.st_dev) == s.dev &&
                 static_cast<int64_t>(sb.st_ino) != s.ino))) {
      what = "changed";
      ++t.changed;
    }
    if (what != nullptr) {
      table.Read(s.id, r);
      mark(r, what);
      table.Replace(s.id, r);
    }
  }
  return t;
}

}  // namespace sorrelby::wsfile
