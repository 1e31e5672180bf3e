/*
 * Groups the entries a job will read by archive, finds from each archive's listing where their
 * data lies, and announces those positions. The announcements are held until the plan is
 * destroyed. Archives and entries that cannot be resolved are passed over without an error, and
 * their ids stay where they are.
 */
#include "store/archive_contents_plan.h"

#include <algorithm>
#include <map>
#include <string>

#include "store/archive_contents.h"
#include "store/archive_fs_sessions.h"

namespace sorrelby {

namespace {

struct Member {
  size_t pos;  // in ids
  int32_t id;
  std::string entry;
  int64_t ordinal = -1;  // of the entry's data in the archive
};

}  // namespace

ArchiveReadPlan::ArchiveReadPlan(Store& store, std::vector<int32_t>& ids, Kind kind,
                                 bool fromArchives) {
  std::map<int32_t, std::vector<Member>> byArchive;
  std::map<int32_t, std::shared_ptr<ArchiveContents>> any;  // one entry per archive
  for (size_t i = 0; i < ids.size(); ++i) {
    auto c = std::dynamic_pointer_cast<ArchiveContents>(store.Contents(ids[i]));
    if (!c || (!fromArchives && c->Materialised())) continue;
    byArchive[c->archiveRec()].push_back(Member{i, ids[i], c->archivePath()});
    any.emplace(c->archiveRec(), c);
  }
  for (auto& [archive, members] : byArchive) {
    std::string name;
    auto src = any[archive]->OpenArchive(store, name);
    if (!src) continue;
    auto listed = IndexArchive(std::move(src.value), name);
    if (!listed) continue;
    std::vector<Member> known;
    for (Member& m : members) {
      const IndexedEntry* e = listed.value.index->Find(m.entry);
      if (e != nullptr && e->dataOrdinal >= 0) {
        m.ordinal = e->dataOrdinal;
        known.push_back(m);
      }
    }
    if (known.empty()) continue;
    if (kind == Kind::kAnyOrder) {
      // The places are noted before sorting and then refilled in ascending order. With ids {40, 7,
      // 41}, where 7 is no entry and 40 and 41 have ordinals 5 and 2, places 0 and 2 are refilled
      // and ids becomes {41, 7, 40}.
      std::vector<size_t> places;
      for (const Member& m : known) places.push_back(m.pos);
      std::stable_sort(known.begin(), known.end(),
                       [](const Member& x, const Member& y) { return x.ordinal < y.ordinal; });
      for (size_t k = 0; k < known.size(); ++k) ids[places[k]] = known[k].id;
    }
    // Taken after any sorting, so the announced order matches ids.
    std::vector<int64_t> ordinals;
    for (const Member& m : known) ordinals.push_back(m.ordinal);
    announced_.push_back(std::make_unique<AnnouncedReads>(listed.value.key, ordinals,
                                                          kind == Kind::kEveryInOrder));
  }
}

ArchiveReadPlan::~ArchiveReadPlan() = default;

}  // namespace sorrelby
