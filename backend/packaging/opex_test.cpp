/*
 * Tests the escaping, the document layout and the whole job against an in-memory store. The
 * helpers list one level of the output tree, find a child by name and read its text through
 * GetReadCloser, which makes the text on first use. The job test depends on its order: it looks at
 * the sidecar before production, produces it, changes the record, and then runs the job again.
 */
#include "packaging/opex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memstore/memstore.h"
#include "metadata/field_path.h"
#include "packaging/output_jobs.h"
#include "store/read_closers.h"
#include "testing/store_records.h"

namespace sorrelby::jobs {
namespace {

using namespace testsupport;
constexpr GraphType OUT = v1::GRAPH_TYPE_OUTPUT;

// Lists direct children only: the parent itself comes at depth 0 and is passed over.
std::vector<std::pair<std::string, int32_t>> children(Store& s, int32_t parent) {
  std::vector<std::pair<std::string, int32_t>> out;
  s.WalkRead(parent, OUT, [&](const Record& r, int32_t id, int depth) {
    if (depth == 0) return Error();
    out.emplace_back(OutputName(r), id);
    // Keeps the walk from going below this child; its siblings are still visited.
    return Error::SkipDir();
  });
  return out;
}

std::vector<std::string> names(Store& s, int32_t parent) {
  std::vector<std::string> out;
  for (auto& [n, id] : children(s, parent)) out.push_back(n);
  return out;
}

// Gives the first match, which matters once a second run has made duplicate names, and -1 when
// there is none.
int32_t idOf(Store& s, int32_t parent, const std::string& name) {
  for (auto& [n, id] : children(s, parent))
    if (n == name) return id;
  return -1;
}

std::string produce(Store& s, int32_t id) {
  Result<ReadCloserPtr> in = GetReadCloser(s, id);
  // The failure comes back as text, so a comparison with the wanted document fails and shows the
  // reason.
  if (!in) return "error: " + in.err.text();
  Result<std::string> text = ReadAll(*in.value);
  in.value->Close();
  return text.value;
}

TEST(Opex, Escaping) {
  // The NUL case passes its length, 9, because a plain C string would end at the NUL. Its expected
  // text is split before "bell" because the letters b and e would otherwise be read as part of the
  // hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Harbour & Sea", "Harbour &amp; Sea"},
      {"<a href=\"x\">it's</a>", "&lt;a href=&#34;x&#34;&gt;it&#39;s&lt;/a&gt;"},
      {"tab\there\nline\rcr", "tab&#x9;here&#xA;line&#xD;cr"},
      {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      {"bad \xC3 byte \xFF", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},           // U+FFFE is not an XML character
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escapeXMLText(in), want) << in;
}

TEST(Opex, DocumentLayout) {
  // An empty description still gets its pair of tags, and the text ends without a line feed.
  EXPECT_EQ(opexDocument("A & B", ""),
            "<OPEXMetadata xmlns=\"http://www.openpreservationexchange.org/opex/v1.0\">\n"
            "  <Properties>\n"
            "    <Title>A &amp; B</Title>\n"
            "    <Description></Description>\n"
            "  </Properties>\n"
            "</OPEXMetadata>");
}

TEST(Opex, SidecarsBesideEveryRecord) {
  MemStore s;
  int32_t box = add(s, -1, v1::RECORD_TYPE_DIRECTORY, "/in/Box", OUT);
  int32_t a = add(s, box, v1::RECORD_TYPE_FILE, "/in/Box/a.pdf", OUT);
  int32_t b = add(s, box, v1::RECORD_TYPE_FILE, "/in/Box/b.pdf", OUT);
  // Title and Description sit one level down, inside another field, and must still be found.
  s.Mutate(a, [](Record& r) {
    r.metadata.push_back(Meta("OPEX", "opex", "", {Meta("OPEX", "Title", "Harbour & Sea"),
                                                    Meta("OPEX", "Description", "Boats")}));
  });
  // The sidecar's name has to follow the output name, not the path b.pdf.
  s.Mutate(b, [](Record& r) { r.metadata.push_back(Meta(SorrelbyNamespace, "output_name", "renamed.pdf")); });
  ASSERT_FALSE(Opex(s));
  // The sidecars are added after both files yet are listed between them, so the expected lists do
  // not follow the order of adding.
  EXPECT_EQ(names(s, OUTPUT_GRAPH), (std::vector<std::string>{"Box", "Box.opex"}));
  EXPECT_EQ(names(s, box),
            (std::vector<std::string>{"a.pdf", "a.pdf.opex", "renamed.pdf", "renamed.pdf.opex"}));
  int32_t side = idOf(s, box, "a.pdf.opex");
  EXPECT_EQ(s.Get(side).typ, v1::RECORD_TYPE_VIRTUAL_FILE);
  // The job only attaches contents; the text is not made until somebody reads it.
  EXPECT_FALSE(s.Contents(side)->Materialised());
  std::string doc = produce(s, side);
  EXPECT_EQ(doc, opexDocument("Harbour & Sea", "Boats"));
  // Materialise sets the size once the text exists.
  EXPECT_EQ(s.Get(side).size, static_cast<int64_t>(doc.size()));
  EXPECT_EQ(produce(s, idOf(s, OUTPUT_GRAPH, "Box.opex")), opexDocument("", ""));

  // Values are those at first production.
  s.Mutate(a, [](Record& r) { r.metadata.clear(); });
  EXPECT_EQ(produce(s, side), doc);

  // A second run adds a sidecar for every record, the first sidecars included.
  ASSERT_FALSE(Opex(s));
  // Box gets a second Box.opex and the first Box.opex gets its own sidecar, which makes four.
  // Inside Box, four records become eight.
  EXPECT_EQ(names(s, OUTPUT_GRAPH), (std::vector<std::string>{"Box", "Box.opex", "Box.opex", "Box.opex.opex"}));
  EXPECT_EQ(names(s, box).size(), 8u);
}

TEST(Opex, EmptyOutputTreeAddsNothing) {
  MemStore s;
  ASSERT_FALSE(Opex(s));
  EXPECT_TRUE(s.Empty(OUT));
}

}  // namespace
}  // namespace sorrelby::jobs
