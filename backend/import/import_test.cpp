/*
 * Checks the sidecar import at two levels. The ImportSlots tests give JSON text straight to an
 * importFill and read the result back through AsMetadata, so they need neither a store nor a file.
 * The ImportJob tests write real files, add matching records to a MemStore and run the job over a
 * scope, then look at the siblings' metadata or the error text. An Error is true when set, so
 * EXPECT_FALSE on one means success.
 */
#include "import/import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memstore/memstore.h"
#include "metadata/field_path.h"
#include "testing/output_env.h"
#include "testing/store_records.h"

namespace sorrelby::jobs {
namespace {

using namespace testsupport;

// A flat tree: the root takes slot 0 and the four fields take slots 1 to 4 in the order of the
// list, which is also the order of the values in the expected strings below.
definitions::ImportDefinition locDefinition() {
  definitions::ImportDefinition d;
  d.Type = "json";
  d.Mode = "sidecarSibling";
  d.root.Namespace = "loc";
  d.root.Name = "loc";
  for (const char* n : {"id", "title", "description", "date"}) {
    definitions::Field f;
    f.Name = n;
    d.root.Fields.push_back(f);
  }
  return d;
}

// The value of each slot below the root, in order; "-" for a slot without value.
std::string slots(const importFill& fill) {
  std::string out;
  Forest trees = fill.AsMetadata();
  for (const Meta& m : trees.at(0).children) {
    // An empty slot still adds "-", so `out` is non-empty after the first child and the separator
    // is missing only before that one.
    if (!out.empty()) out += "|";
    out += m.value.empty() ? "-" : m.value;
  }
  return out;
}

TEST(ImportSlots, Rules) {
  struct Case {
    std::string json, want;
  };
  const std::vector<Case> cases = {
      {R"({"id": "A1", "title": "Harbour"})", "A1|Harbour|-|-"},
      {R"({"meta": {"title": "Inner"}, "other": 1})", "-|Inner|-|-"},
      {R"({"id": 1999, "title": -2.50e3, "description": true, "date": null})",
       "1999|-2.50e3|true|null"},
      {R"({"id": "", "title": "x"})", "-|x|-|-"},
      {R"({"id": "first", "id": "second"})", "second|-|-|-"},
      // Only the first element of an array of scalars is taken; the others are values.
      {R"({"id": ["a", "title", "b"], "date": [[7, 8]]})", "a|-|-|7"},
      // Each object of an array is matched again: the last one wins.
      {R"({"items": [{"title": "one"}, {"title": "two"}]})", "-|two|-|-"},
      // A key whose value is an object fills nothing itself.
      {R"({"title": {"id": "X"}})", "X|-|-|-"},
      {R"(["id", "title"])", "-|-|-|-"},
      {R"({"ID": "case", "Title": "case"})", "-|-|-|-"},
      {R"({"title": "caf\u00e9 \"q\""})", "-|caf\xC3\xA9 \"q\"|-|-"},
      {R"({"id": 18446744073709551615, "date": -0.0})", "18446744073709551615|-|-|-0.0"},
  };
  for (const Case& c : cases) {
    // A new fill for each case, so that no value of an earlier case can be left in a slot.
    importFill fill(locDefinition());
    StringReader in(c.json);
    Error e = fill.UnmarshalJSONFrom(in);
    EXPECT_FALSE(e) << c.json << ": " << e.text();
    EXPECT_EQ(slots(fill), c.want) << c.json;
  }
}

TEST(ImportSlots, RootAndNestedSlotsInPreorder) {
  definitions::ImportDefinition d = locDefinition();
  definitions::Field inner;
  inner.Name = "inner";
  definitions::Field deep;
  deep.Name = "deep";
  // Fields are held by value, so `deep` has to be in `inner` before `inner` is copied into the
  // root.
  inner.Fields.push_back(deep);
  // Inserted right after "id", which moves "title" from slot 2 to slot 4: in pre-order `inner`
  // takes 2 and its child `deep` takes 3 before the next sibling is counted.
  d.root.Fields.insert(d.root.Fields.begin() + 1, inner);
  importFill fill(d);
  EXPECT_EQ(fill.getFieldIdx("loc"), 0);
  EXPECT_EQ(fill.getFieldIdx("id"), 1);
  EXPECT_EQ(fill.getFieldIdx("inner"), 2);
  EXPECT_EQ(fill.getFieldIdx("deep"), 3);
  EXPECT_EQ(fill.getFieldIdx("title"), 4);
  EXPECT_EQ(fill.getFieldIdx("nope"), -1);
  // The copy constructor builds the new object from the definition, so its slot pointers lead into
  // its own tree; pointers copied as they are would make setField below write into `fill`.
  importFill copy(fill);
  copy.setField(3, "x");
  EXPECT_EQ(copy.AsMetadata()[0].children[1].children[0].value, "x");
  EXPECT_EQ(fill.AsMetadata()[0].children[1].children[0].value, "");  // copies are separate
}

TEST(ImportSlots, Errors) {
  importFill fill(locDefinition());
  // The value after "title" is missing, so the parser fails at the closing brace, after "id" was
  // already read.
  StringReader bad(R"({"id": "A1", "title": })");
  Error e = fill.UnmarshalJSONFrom(bad);
  EXPECT_NE(e.text().find("parse error"), std::string::npos) << e.text();

  // One stream holds one document: a second one after it is an error, although each is valid
  // alone.
  StringReader two(R"({"id": 1} {"id": 2})");
  EXPECT_TRUE(fill.UnmarshalJSONFrom(two));

  // The text is 1,048,586 bytes long and its only value starts at the ninth byte, so the limit of
  // 4096 is passed in the middle of the string. No scalar is ever complete, and so all four slots
  // stay empty.
  std::string big = "{\"id\": \"" + std::string(1 << 20, 'x') + "\"}";
  StringReader large(big);
  bool tooLarge = false;
  importFill fill2(locDefinition());
  EXPECT_TRUE(fill2.UnmarshalJSONFrom(large, 4096, &tooLarge));
  EXPECT_TRUE(tooLarge);
  EXPECT_EQ(slots(fill2), "-|-|-|-");

  // Deep nesting is read without recursion.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  StringReader nested(deep);
  EXPECT_FALSE(importFill(locDefinition()).UnmarshalJSONFrom(nested));
}

class ImportJob : public ::testing::Test {
 protected:
  // Writes the file and adds an input record that holds the same size. The size is a copy: writing
  // the file again later through `dir` leaves the record as it was, which the limit tests rely on.
  int32_t file(int32_t parent, const std::string& name, const std::string& content) {
    std::string p = dir.Write("in/" + name, content);
    return add(s, parent, v1::RECORD_TYPE_FILE, p, v1::GRAPH_TYPE_INPUT,
               static_cast<int64_t>(content.size()));
  }
  DefinitionsEnv env;
  sorrelby::testing::TempDir dir;
  MemStore s;
};

TEST_F(ImportJob, SiblingsReceiveTheFilledTree) {
  int32_t folder = add(s, -1, v1::RECORD_TYPE_DIRECTORY, dir.Mkdir("in"));
  int32_t side = file(folder, "photo.json", R"({"id": "A1", "meta": {"title": "Harbour"}})");
  int32_t jpg = file(folder, "photo.jpg", "jpg");
  int32_t tif = file(folder, "photo.tif", "tif");
  int32_t other = file(folder, "photo2.jpg", "jpg");
  v1::Scope scope;
  scope.add_ids(side);
  scope.add_ids(folder);  // not a file: skipped
  ASSERT_FALSE(Import(s, &scope, "loc"));
  for (int32_t id : {jpg, tif}) {
    Record r = s.Get(id);
    const Meta* loc = top(r, "loc");
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->Namespace(), "loc");
    // The whole tree is appended, fields without a value included: "description" and "date" are
    // there as empty nodes.
    ASSERT_EQ(loc->children.size(), 4u);
    EXPECT_EQ(loc->children[0].Namespace(), "loc");
    EXPECT_EQ(loc->children[0].Name(), "id");
    EXPECT_EQ(loc->children[0].value, "A1");
    EXPECT_EQ(loc->children[1].value, "Harbour");
    EXPECT_EQ(loc->children[2].value, "");
  }
  // "photo2" only begins with the sidecar's name, which is not enough to make it a sibling. The
  // sidecar itself gets no tree either.
  EXPECT_EQ(countTop(s.Get(other), "loc"), 0);
  EXPECT_EQ(countTop(s.Get(side), "loc"), 0);

  ASSERT_FALSE(Import(s, &scope, "loc"));  // nothing is merged: a second copy
  EXPECT_EQ(countTop(s.Get(jpg), "loc"), 2);
}

TEST_F(ImportJob, Failures) {
  int32_t folder = add(s, -1, v1::RECORD_TYPE_DIRECTORY, dir.Mkdir("in"));
  int32_t bad = file(folder, "bad.json", "{\"id\": ");
  int32_t txt = file(folder, "bad.txt", "x");
  v1::Scope scope;
  scope.add_ids(txt);  // not a sidecar: never read
  scope.add_ids(bad);
  EXPECT_EQ(Import(s, &scope, "nope").text(), "no definition found");
  std::string e = Import(s, &scope, "loc").text();
  // rfind with position 0 can match only at the start, so this tests that the text begins with the
  // sidecar's path.
  EXPECT_EQ(e.rfind("sidecar " + s.Get(bad).path + ": ", 0), 0u) << e;
  EXPECT_NE(e.find("parse error"), std::string::npos) << e;
  // A null scope selects no sidecar, so the broken one in the store does not matter.
  EXPECT_FALSE(Import(s, nullptr, "loc"));

  // A sidecar over the limit is refused before it is read.
  int32_t big = file(folder, "big.json", "{}");
  // Only the record's size changes and the file still holds two bytes, so the refusal must come
  // from the recorded size. The message names the limit, not the size of the file.
  s.Mutate(big, [](Record& r) { r.size = kMaxSidecarBytes + 1; });
  v1::Scope bigScope;
  bigScope.add_ids(big);
  EXPECT_EQ(Import(s, &bigScope, "loc").text(),
            "sidecar " + s.Get(big).path + " is larger than 64 MB and was not read");

  // A file that grew after it was added is stopped by the reader at the limit.
  int32_t grown = file(folder, "grown.json", "{}");
  // The file now has 3010 bytes while its record still says 2. The check of the recorded size lets
  // it pass, and the count made during reading stops it at 2000.
  dir.Write("in/grown.json", "{\"id\": \"" + std::string(3000, 'x') + "\"}");
  v1::Scope grownScope;
  grownScope.add_ids(grown);
  EXPECT_EQ(importSidecars(s, &grownScope, "loc", 2000).text(),
            "sidecar " + s.Get(grown).path + " is larger than 2.0 kB and was not read");
  // The same file is read with a limit above its 3010 bytes, so the limit alone caused the error
  // before.
  EXPECT_FALSE(importSidecars(s, &grownScope, "loc", 4000));
}

}  // namespace
}  // namespace sorrelby::jobs
