/*
 * Packs hand-made records into a PackedRecords table and checks that unpacking gives them back
 * unchanged, and that what is read in place (type, path, a field's first value) agrees with them.
 * The tables take kNs and kInput as the name field, so records from named() have their path split
 * into folder and last element, while records without that field keep it whole. expectSame is the
 * shared comparison, and each test fills a table of its own.
 */
#include "memstore/packed_records.h"

#include <gtest/gtest.h>

#include <climits>

#include "proto/record_kinds.h"

namespace sorrelby {
namespace {

const Sym kNs = Intern(SorrelbyNamespace);
const Sym kInput = Intern("input_name");

Record named(std::string path, std::string name) {
  Record r;
  r.typ = v1::RECORD_TYPE_FILE;
  r.path = std::move(path);
  r.metadata.emplace_back(SorrelbyNamespace, "input_name", std::move(name));
  return r;
}

void expectSame(const Record& want, const Record& got) {
  EXPECT_EQ(want.typ, got.typ);
  EXPECT_EQ(want.skipSystemFiles, got.skipSystemFiles);
  EXPECT_EQ(want.path, got.path);
  EXPECT_EQ(want.size, got.size);
  v1::GetRecordResponse a = RecordToProto(want), b = RecordToProto(got);
  EXPECT_EQ(a.SerializeAsString(), b.SerializeAsString());
  // Exact bytes and the has-field marks, which the wire form does not show.
  std::function<void(const Forest&, const Forest&)> same = [&](const Forest& x, const Forest& y) {
    // A failed ASSERT returns from this call of the lambda only, which keeps y[i] below from being
    // read past its end.
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_TRUE(x[i].SameKey(y[i]));
      EXPECT_EQ(x[i].hasField, y[i].hasField);
      EXPECT_EQ(x[i].value, y[i].value);
      same(x[i].children, y[i].children);
    }
  };
  same(want.metadata, got.metadata);
}

TEST(PackedRecords, UnpacksWhatWasPacked) {
  Record deep = named("/home/user/a/b.txt", "b.txt");
  deep.typ = v1::RECORD_TYPE_ARCHIVE_FILE;
  deep.skipSystemFiles = true;
  deep.size = int64_t{1} << 40;
  Meta group("sorrelby_windows", "file_information_basic");
  group.children.emplace_back("sorrelby_windows", "CreationTime", "2024-03-05T14:02:11+01:00");
  group.children.emplace_back("dc", "title", std::string(300, 'x'));
  Meta bare;
  bare.hasField = false;
  group.children.push_back(bare);
  deep.metadata.push_back(group);
  // An empty value on a real field must come back distinct from the fieldless node above.
  deep.metadata.emplace_back("dc", "empty", "");

  Record nameless;
  nameless.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
  nameless.path = "/out/manifest.txt";
  nameless.size = -1;

  // The name varies against the path's last element: equal, empty after a closing slash, not valid
  // UTF-8, or different altogether, so a packing that took one for the other would lose bytes.
  const std::vector<Record> cases = {
      deep,
      nameless,
      named("", ""),
      named("plain", "plain"),
      named("/", "/"),
      named("/top", "top"),
      named("dir/", ""),
      named("//x//y", "y"),
      named("/bytes/\xff\xfe name", "\xff\xfe name"),
      named("/a/b", "other name than the path's"),
      [] {
        Record r = named("/min", "min");
        r.size = INT64_MIN;
        return r;
      }(),
  };
  PackedRecords packed(kNs, kInput);
  for (const Record& r : cases) packed.Append(r);
  ASSERT_EQ(packed.Size(), cases.size());
  Record reused = deep;  // unpacking into a record that already holds something
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    expectSame(cases[i], packed.Get(static_cast<int32_t>(i)));
    // `reused` still holds the record of the round before, at first `deep` with its children and
    // flag, so anything left uncleared shows up here.
    packed.Read(static_cast<int32_t>(i), reused);
    expectSame(cases[i], reused);
    EXPECT_EQ(packed.Typ(static_cast<int32_t>(i)), cases[i].typ);
    std::string room;
    EXPECT_EQ(packed.Path(static_cast<int32_t>(i), room), cases[i].path);
  }
}

TEST(PackedRecords, FirstValueIsTheFirstFieldDepthFirst) {
  Record r = named("/a/b", "b");
  r.metadata.insert(r.metadata.begin(), Meta("x", "group"));
  // Must come before the next insert at the front, which moves the group from index 0 to 1.
  r.metadata[0].children.emplace_back(SorrelbyNamespace, "output_name", "inner");
  Meta noField(SorrelbyNamespace, "output_name", "not a field");
  noField.hasField = false;
  r.metadata.insert(r.metadata.begin(), noField);
  r.metadata.emplace_back(SorrelbyNamespace, "output_name", "later");
  PackedRecords packed(kNs, kInput);
  int32_t id = packed.Append(r);
  // The order is now the fieldless node, the group with "inner" below it, the name, then "later";
  // depth-first reaches "inner" before "later".
  EXPECT_EQ(packed.FirstValue(id, kNs, Intern("output_name")), "inner");
  EXPECT_EQ(packed.FirstValue(id, kNs, kInput), "b");
  EXPECT_EQ(packed.FirstValue(id, kNs, Intern("absent")), std::nullopt);
}

TEST(PackedRecords, PathOfARecordWithoutNameIsReadInPlace) {
  Record nameless;
  nameless.path = "/x/y/z";
  PackedRecords packed(kNs, kInput);
  int32_t id = packed.Append(nameless);
  std::string room;
  std::string_view p = packed.Path(id, room);
  EXPECT_EQ(p, "/x/y/z");
  // An untouched `room` shows that the view was not put together there.
  EXPECT_TRUE(room.empty());
  // Given a name, the same path is put together from its folder.
  packed.Replace(id, named("/x/y/z", "z"));
  EXPECT_EQ(packed.Path(id, room), "/x/y/z");
  EXPECT_EQ(room, "/x/y/z");
}

TEST(PackedRecords, ReplaceAndTruncate) {
  PackedRecords packed(kNs, kInput);
  for (int i = 0; i < 10; ++i) packed.Append(named("/f" + std::to_string(i) + "/n", "n"));
  Record changed = named("/elsewhere/m", "m");
  changed.metadata.emplace_back("dc", "title", "t");
  packed.Replace(1, changed);
  expectSame(changed, packed.Get(1));
  packed.Truncate(2);
  ASSERT_EQ(packed.Size(), 2u);
  expectSame(named("/f0/n", "n"), packed.Get(0));
  expectSame(changed, packed.Get(1));
  // Only a record dropped by Truncate used folder /f9, so it has to be entered afresh; the id is 2
  // because ids are positions.
  EXPECT_EQ(packed.Append(named("/f9/n", "n")), 2);
  expectSame(named("/f9/n", "n"), packed.Get(2));
}

}  // namespace
}  // namespace sorrelby
