/*
 * Builds archives in memory and takes them through the store as a user's file would go. A test
 * passes Entry values to buildArchive, hands the bytes to addArchive, which writes, adds and
 * unpacks them, then finds an entry with idOf and fetches its bytes with read or stream. The store
 * and the temporary folder belong to one test, while the cache folder and archive limits are set
 * through config.
 */
#pragma once
// Test helpers for archive reading: archives built in memory with libarchive, and a fixture
// with a MemStore, a private cache folder and the steps of adding and unpacking an archive.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "memstore/memstore.h"
#include "proto/record_kinds.h"
#include "store/add_path.h"
#include "store/add_path_walker.h"
#include "store/read_closers.h"

namespace sorrelby::archivetest {

namespace fs = std::filesystem;

// At most one kind applies, tested in the order dir, link, hardlink; content is written only when
// none of them is set.
struct Entry {
  Entry(std::string n, std::string c, bool d = false, std::string l = {}, std::string h = {})
      : name(std::move(n)), content(std::move(c)), dir(d), link(std::move(l)),
        hardlink(std::move(h)) {}
  std::string name;
  std::string content;
  bool dir;
  std::string link;      // symbolic link target
  std::string hardlink;  // hard link target (no data of its own)
};

enum class Format { Zip, TarGz, SevenZip, Tar };

inline std::string buildArchive(Format fmt, const std::vector<Entry>& entries) {
  struct archive* a = archive_write_new();
  switch (fmt) {
    case Format::Zip: archive_write_set_format_zip(a); break;
    case Format::TarGz:
      archive_write_set_format_pax_restricted(a);
      archive_write_add_filter_gzip(a);
      break;
    case Format::SevenZip: archive_write_set_format_7zip(a); break;
    case Format::Tar: archive_write_set_format_ustar(a); break;
  }
  // libarchive writes into a buffer of fixed size, so room is reserved up front: 1 MiB, plus each
  // content and 4096 bytes for its headers and padding. Two entries of 10 bytes give 1048576 + 2 *
  // 4106 = 1056788.
  size_t room = 1 << 20;
  for (const Entry& e : entries) room += e.content.size() + 4096;
  std::vector<char> buf(room);
  size_t used = 0;
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const Entry& e : entries) {
    struct archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    // A fixed time, so that entry times do not depend on when the test runs.
    archive_entry_set_mtime(en, 1700000000, 0);
    bool data = false;
    if (e.dir) {
      archive_entry_set_filetype(en, AE_IFDIR);
      archive_entry_set_perm(en, 0755);
    } else if (!e.link.empty()) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.link.c_str());
    } else if (!e.hardlink.empty()) {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0644);
      archive_entry_set_hardlink(en, e.hardlink.c_str());
      archive_entry_set_size(en, 0);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, 0644);
      archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
      data = true;
    }
    archive_write_header(a, en);
    if (data) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(en);
  }
  // Closing writes what is still pending and the archive's end, so `used` is final only after it.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this run's own: suites of several checkouts may run at once on one machine.
    std::string pattern = (fs::path(::testing::TempDir()) /
                           ("archive_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                            "_XXXXXX"))
                              .string();
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
    fs::create_directories(dir_ / "cache");
    config::SetCacheDir((dir_ / "cache").string());
  }
  void TearDown() override {
    // Back to the defaults, so that limits set by one test do not reach the next.
    config::SetArchiveLimits(config::ArchiveLimits{});
    fs::remove_all(dir_);
  }

  std::string write(const std::string& name, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is used.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  // Adds an archive file from disk and its entries below it; the archive's id.
  int32_t addArchive(const std::string& name, const std::string& bytes) {
    std::string p = write(name, bytes);
    // Taken before the add: the table's size is expected to be the id of the next record, here the
    // archive itself.
    int32_t before = store_.Size();
    EXPECT_FALSE(AddPath(p, store_));
    EXPECT_FALSE(unpack(before));
    return before;
  }
  Error unpack(int32_t id) {
    Reports rep;
    Error err = AddArchiveEntries(store_, id, rep);
    // Counts and kind are updated even when unpacking failed, so the entries added before the
    // error are still accounted for; the error is returned last.
    store_.Increment(rep);
    store_.Mutate(id, [](Record& r) { r.typ = SwitchTypeArchive(r.typ); });
    return err;
  }
  int32_t idOf(const std::string& path) {
    // Ids below 3 are passed over. The first record with this path wins, and -1 means none.
    for (int32_t id = 3; id < store_.Size(); ++id) {
      if (store_.Get(id).path == path) return id;
    }
    return -1;
  }
  // Reads through GetReadCloser, which materialises an entry first; stream below lets the producer
  // deliver without keeping a copy. Comparing cacheFiles after each shows the difference.
  Result<std::string> read(int32_t id) {
    auto rc = GetReadCloser(store_, id);
    if (!rc) return rc.err;
    auto out = ReadAll(*rc.value);
    EXPECT_FALSE(rc.value->Close());
    return out;
  }
  Result<std::string> stream(int32_t id) {
    auto rc = OpenStream(store_, id);
    if (!rc) return rc.err;
    auto out = ReadAll(*rc.value);
    EXPECT_FALSE(rc.value->Close());
    return out;
  }
  std::vector<std::string> cacheFiles() {
    std::vector<std::string> out;
    if (!fs::exists(dir_ / "cache")) return out;
    // Names only, in no particular order.
    for (const auto& e : fs::directory_iterator(dir_ / "cache")) out.push_back(e.path().filename());
    return out;
  }

  fs::path dir_;
  MemStore store_;
};

}  // namespace sorrelby::archivetest
