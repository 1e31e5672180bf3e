#include "store/archive_fs_index.h"

namespace sorrelby {

const IndexedEntry* ArchiveIndex::Find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &entries[static_cast<size_t>(it->second)];
}

Error ArchiveIndex::Dangling(const IndexedEntry& e, const std::string& archive) const {
  if (e.dataOrdinal >= 0) return {};
  return Error("entry " + e.name + " of " + archive + " is a hard link to " + e.linkTarget +
               ", which is not in the archive");
}

Result<std::shared_ptr<ArchiveIndex>> ArchiveIndex::Build(ArchiveReader& r) {
  auto index = std::make_shared<ArchiveIndex>();
  auto& entries = index->entries;
  auto& byName = index->byName_;
  std::vector<int64_t> unresolved;  // links whose target had not come yet
  EntryHeader h;
  for (;;) {
    Result<bool> next = r.Next(h);
    if (!next) {
      if (r.Cancelled() || IsNotAnArchive(next.err)) return next.err;
      index->stop = next.err;
      // An entry cut inside its data is left out: only whole entries are kept.
      if (r.LastEntryCut() && !entries.empty()) {
        auto last = static_cast<int64_t>(entries.size()) - 1;
        auto it = byName.find(entries.back().name);
        if (it != byName.end() && it->second == last) byName.erase(it);
        entries.pop_back();
      }
      break;
    }
    if (!next.value) break;
    auto k = static_cast<int64_t>(entries.size());
    IndexedEntry e;
    e.name = std::move(h.name);
    e.isDir = h.isDir;
    e.size = h.size;
    e.hasModTime = h.hasModTime;
    e.modTime = h.modTime;
    e.dataOrdinal = k;
    // A link that carries data of its own (pax allows it) is read like a file.
    if (!h.hardlink.empty() && !h.isDir && h.size == 0) {
      e.linkTarget = std::move(h.hardlink);
      auto it = byName.find(e.linkTarget);
      if (it != byName.end()) {
        const IndexedEntry& t = entries[static_cast<size_t>(it->second)];
        e.dataOrdinal = t.dataOrdinal;
        e.size = t.size;
      } else {
        e.dataOrdinal = -1;
        unresolved.push_back(k);
      }
    }
    if (!e.isDir && !e.name.empty()) byName[e.name] = k;
    entries.push_back(std::move(e));
  }
  // Targets that came later; a chain of such links resolves over a few rounds.
  for (bool changed = true; changed && !unresolved.empty();) {
    changed = false;
    for (int64_t k : unresolved) {
      IndexedEntry& e = entries[static_cast<size_t>(k)];
      if (e.dataOrdinal >= 0) continue;
      auto it = byName.find(e.linkTarget);
      if (it == byName.end() || it->second == k) continue;
      const IndexedEntry& t = entries[static_cast<size_t>(it->second)];
      if (t.dataOrdinal < 0) continue;
      e.dataOrdinal = t.dataOrdinal;
      e.size = t.size;
      changed = true;
    }
  }
  return index;
}

}  // namespace sorrelby
