/*
 * Runs the mapping job over a MemStore and reads the target fields back. Each test adds records
 * with chosen metadata, names a definition by its label (built in, or written through
 * DefinitionsEnv) and calls Mapping. SetUp gives the schema record an OPEX group first, because
 * the job resolves its target paths against the schema once, at the start of each run. No file is
 * needed on disk, since mapping works on records alone.
 */
#include "import/mapping.h"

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

// A path with a single entry. It also finds nested fields: OPEX "Title" is found inside the "opex"
// group.
FieldPath one(const std::string& ns, const std::string& name) {
  FieldPath p;
  auto* e = p.add_entries();
  e->set_namespace_(ns);
  e->set_name(name);
  return p;
}

class MappingJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // The schema offers OPEX fields inside their group, as the "opex" vocabulary does.
    s.Mutate(SCHEMA, [](Record& r) {
      r.metadata.push_back(Meta("OPEX", "opex", "", {Meta("OPEX", "Title"), Meta("OPEX", "Description")}));
    });
  }
  // The given metadata goes after what `add` has already put on the record, which includes its
  // "input_name"; that is why a record made with no metadata still has one top-level node.
  int32_t rec(const std::string& path, std::vector<Meta> meta) {
    int32_t id = add(s, -1, v1::RECORD_TYPE_FILE, path);
    s.Mutate(id, [&](Record& r) {
      for (Meta& m : meta) r.metadata.push_back(m);
    });
    return id;
  }
  DefinitionsEnv env;
  MemStore s;
};

TEST_F(MappingJob, BuiltInLocToOpex) {
  // The title has a value and is copied, while the empty description counts as no source value and
  // must not leave an empty OPEX node behind.
  int32_t a = rec("/in/a.jpg", {Meta("loc", "loc", "", {Meta("loc", "title", "Harbour"),
                                                         Meta("loc", "description", "")})});
  // The target already has a value, so "New" is not written over "Kept".
  int32_t b = rec("/in/b.jpg", {Meta("loc", "loc", "", {Meta("loc", "title", "New")}),
                                Meta("OPEX", "opex", "", {Meta("OPEX", "Title", "Kept")})});
  int32_t c = rec("/in/c.jpg", {});
  ASSERT_FALSE(Mapping(s, nullptr, "loc-opex"));
  Record ra = s.Get(a);
  EXPECT_EQ(GetValue(ra.metadata, one("OPEX", "Title")), "Harbour");
  // Written inside the OPEX group that the schema shows.
  const Meta* group = top(ra, "opex");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->children.size(), 1u);
  EXPECT_EQ(group->children[0].Name(), "Title");
  EXPECT_TRUE(GetFields(ra.metadata, one("OPEX", "Description")).empty());
  EXPECT_EQ(GetValue(s.Get(b).metadata, one("OPEX", "Title")), "Kept");
  // Nothing to copy, so no empty group is made; the one node is what `add` gave the record.
  EXPECT_EQ(s.Get(c).metadata.size(), 1u);
}

TEST_F(MappingJob, OddMappings) {
  // Entries are read two by two as source and target. The fifth has no partner and takes no part.
  env.Write("mapping", "odd",
            "mappings = [\n"
            "  { namespace = \"sorrelby\", name = \"path\" }, { namespace = \"dc\", name = \"source\" },\n"
            "  { name = \"size\" }, { namespace = \"dc\", name = \"extent\" },\n"
            "  { namespace = \"sorrelby\", name = \"input_name\" }\n"
            "]\n");
  // The second pair reads what the first has just written, so it works only if the run looks at
  // the fresh record after a write.
  env.Write("mapping", "chain",
            "mappings = [\n"
            "  { namespace = \"dc\", name = \"source\" }, { namespace = \"dc\", name = \"copy\" },\n"
            "  { namespace = \"dc\", name = \"copy\" }, { namespace = \"dc\", name = \"empty\" },\n"
            "]\n");
  int32_t a = rec("/in/a.jpg", {Meta("dc", "empty", "")});
  ASSERT_FALSE(Mapping(s, nullptr, "odd"));
  Record ra = s.Get(a);
  EXPECT_EQ(GetValue(ra.metadata, one("dc", "source")), "/in/a.jpg");  // sorrelby path
  // "size" without a namespace is a metadata field, which the record does not have.
  EXPECT_TRUE(GetFields(ra.metadata, one("dc", "extent")).empty());
  EXPECT_EQ(GetValues(ra.metadata, one("sorrelby", "input_name")).size(), 1u);  // unpaired

  // Needs the run of "odd" before it, which filled dc "source" with the path that is now copied
  // on.
  ASSERT_FALSE(Mapping(s, nullptr, "chain"));
  ra = s.Get(a);
  EXPECT_EQ(GetValue(ra.metadata, one("dc", "copy")), "/in/a.jpg");
  // An existing empty target is filled in place, not given a child.
  EXPECT_EQ(GetValues(ra.metadata, one("dc", "empty")), std::vector<std::string>{"/in/a.jpg"});
  EXPECT_EQ(Mapping(s, nullptr, "missing").text(), "no definition found");
}

TEST_F(MappingJob, GraphChoosesTheRecords) {
  env.Write("mapping", "name", "mappings = [{ name = \"input_name\" }, { namespace = \"dc\", name = \"title\" }]\n");
  int32_t in = rec("/in/in.jpg", {});
  int32_t gone = rec("/in/gone.jpg", {});
  int32_t out = add(s, -1, v1::RECORD_TYPE_FILE, "/in/out.jpg", v1::GRAPH_TYPE_OUTPUT);
  s.LinkRecords(v1::GRAPH_TYPE_UNLINKED, v1::GRAPH_TYPE_INPUT, -1, {gone});
  // Gets the record from the store at each call, because the jobs change it between the checks.
  auto title = [&](int32_t id) { return GetValue(s.Get(id).metadata, one("dc", "title")); };

  v1::Scope output;
  output.set_graph(v1::GRAPH_TYPE_OUTPUT);
  // The scope's graph picks the root where the walk starts, so the input and the unlinked record
  // are not reached.
  ASSERT_FALSE(Mapping(s, &output, "name"));
  EXPECT_EQ(title(out), "out.jpg");
  EXPECT_EQ(title(in), "");
  EXPECT_EQ(title(gone), "");
  EXPECT_EQ(title(OUTPUT_GRAPH), "");  // the root has no input name

  // Without a scope the walk covers all graphs. The output record already has a title from the
  // first run and is passed over.
  ASSERT_FALSE(Mapping(s, nullptr, "name"));  // every record, unlinked ones included
  EXPECT_EQ(title(in), "in.jpg");
  EXPECT_EQ(title(gone), "gone.jpg");
  EXPECT_EQ(title(INPUT_GRAPH), "");  // roots are not visited
}

}  // namespace
}  // namespace sorrelby::jobs
