/*
 * Checks how field paths pick nodes out of a metadata forest and how forests are edited through
 * them. The tests build small forests in place, make path entries with E and paths with P, and
 * compare either lists of values or, where nesting matters, the text Show gives for a whole
 * forest. Table-driven tests pass a description or the input path to the expectation, so a failing
 * row can be told from the others. No forest is shared between tests: Sample builds a new one on
 * every call.
 */
#include "metadata/field_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sorrelby {
namespace {

// ns:name=value{children} per node, for whole-forest comparisons.
std::string Show(const Forest& f) {
  std::string out;
  for (const Meta& m : f) {
    if (!out.empty()) out += " ";
    // A node without a field prints as a dash, which keeps it apart from a node whose texts are
    // merely empty (":="). Its children still follow in braces.
    out += m.hasField ? std::string(m.Namespace()) + ":" + std::string(m.Name()) + "=" + m.value
                      : "-";
    if (!m.children.empty()) out += "{" + Show(m.children) + "}";
  }
  return out;
}

// An absent argument leaves the entry's field unset, while an empty string sets it to empty. The
// cases rely on the difference: E("g", "inner", "") asks for an empty value, E("g", "group")
// accepts any value.
FieldPathEntry E(std::optional<std::string> ns, std::string name,
                 std::optional<std::string> value = std::nullopt,
                 std::optional<int> index = std::nullopt) {
  FieldPathEntry e;
  if (ns) e.set_namespace_(*ns);
  e.set_name(std::move(name));
  if (value) e.set_value(*value);
  if (index) e.set_index(*index);
  return e;
}

// The first entry is the outermost; each later one is searched for below the nodes the one before
// it found.
FieldPath P(std::vector<FieldPathEntry> entries) {
  FieldPath p;
  for (auto& e : entries) *p.add_entries() = std::move(e);
  return p;
}

// Keeps the order of the nodes, so the comparisons also check the order in which they were found.
std::vector<std::string> Values(const std::vector<const Meta*>& nodes) {
  std::vector<std::string> out;
  for (const Meta* m : nodes) out.push_back(m->value);
  return out;
}

using V = std::vector<std::string>;

// A record-like forest used by most cases below.
Forest Sample() {
  // The three dc:t nodes are siblings in one list, which the index cases count on. other:t shares
  // only their name, so it shows whether the namespace was compared.
  return {
      Meta("sorrelby", "input_name", "top"),
      Meta("g", "group", "", {Meta("g", "inner", "", {Meta("g", "deep", "", {
                                  Meta("sorrelby", "output_name", "nested")})})}),
      Meta("dc", "t", "x"), Meta("dc", "t", "y", {Meta("dc", "below", "b")}),
      Meta("dc", "t", "z"), Meta("other", "t", "w"),
  };
}

TEST(FieldPathTest, GetValuesFollowsMatchingRules) {
  const Forest f = Sample();
  struct Case {
    const char* what;
    FieldPath path;
    V want;
  };
  // The never-seen names must not be interned anywhere else in the test program, otherwise those
  // rows would only repeat the ordinary miss.
  const Case cases[] = {
      {"nested three levels down", P({E("sorrelby", "output_name")}), {"nested"}},
      {"index 1 skips the first sibling only", P({E("dc", "t", {}, 1)}), {"y", "z"}},
      {"index 0 accepts all", P({E("dc", "t", {}, 0)}), {"x", "y", "z"}},
      {"empty namespace matches any", P({E("", "t")}), {"x", "y", "z", "w"}},
      {"absent namespace matches any", P({E({}, "t")}), {"x", "y", "z", "w"}},
      {"value must be equal", P({E("dc", "t", "y")}), {"y"}},
      {"empty value is required empty", P({E("g", "inner", "")}), {""}},
      {"name never seen finds nothing", P({E({}, "no-such-field-ever-interned")}), {}},
      {"namespace never seen finds nothing", P({E("no-such-ns-ever", "t")}), {}},
      {"second entry searches below the first", P({E("dc", "t", "y"), E({}, "below")}), {"b"}},
      {"second entry at any depth", P({E("g", "group"), E({}, "output_name")}), {"nested"}},
      {"first entry misses", P({E("dc", "zz"), E({}, "below")}), {}},
      {"empty path", P({}), {}},
  };
  for (const Case& c : cases) {
    // GetValue gives "" both for no match and for a match with an empty value. GetField tells the
    // two apart: the row for g:inner wants one empty text and therefore a non-null node.
    EXPECT_EQ(Values(GetFields(f, c.path)), c.want) << c.what;
    EXPECT_EQ(GetValues(f, c.path), c.want) << c.what;
    EXPECT_EQ(GetValue(f, c.path), c.want.empty() ? "" : c.want.front()) << c.what;
    EXPECT_EQ(GetField(f, c.path) != nullptr, !c.want.empty()) << c.what;
  }
}

TEST(FieldPathTest, IndexSkipStopsDescentInThatList) {
  // Once x was skipped by its index, nothing below that list is searched: "inner" is missed.
  Forest f{Meta("n", "t", "x"), Meta("n", "a", "", {Meta("n", "t", "inner")}), Meta("n", "t", "y")};
  // The skip ends only the descent, not the scan of the siblings: x uses up index 0, and y at
  // index 1 is still found.
  EXPECT_EQ(GetValues(f, P({E("n", "t", {}, 1)})), (V{"y"}));
  Forest g{Meta("n", "a", "", {Meta("n", "t", "inner")}), Meta("n", "t", "x"), Meta("n", "t", "y")};
  // The children of a have their own counter: "inner" is the first match there, so skipped.
  EXPECT_EQ(GetValues(g, P({E("n", "t", {}, 1)})), (V{"y"}));
}

TEST(FieldPathTest, NodeWithoutFieldCountsAsEmptyTexts) {
  Meta blank;
  // Only the flag is cleared, and namespace and name stay empty. The entry with an empty name
  // therefore matches the blank node itself, and the search still goes on into its children.
  blank.hasField = false;
  blank.children = {Meta("n", "t", "kid")};
  Forest f{blank};
  EXPECT_EQ(GetValues(f, P({E({}, "")})), (V{""}));
  EXPECT_EQ(GetValues(f, P({E("n", "t")})), (V{"kid"}));
}

TEST(FieldPathTest, NodesReachedTwiceAreReportedOnce) {
  // Both "a" nodes are found; the inner one's children are also below the outer one.
  Forest f{Meta("n", "a", "", {Meta("n", "a", "", {Meta("n", "b", "1")})})};
  // b is reached once from the outer a and once from the inner a, yet its value is expected a
  // single time.
  EXPECT_EQ(GetValues(f, P({E("n", "a"), E("n", "b")})), (V{"1"}));
}

TEST(FieldPathTest, ContainsLooksAtEveryDescendant) {
  Meta checksum("sorrelby", "checksum", "",
                {Meta("sorrelby", "algorithm", "sha256"), Meta("sorrelby", "hash", "abc")});
  Meta wrapped("w", "wrap", "", {Meta("w", "mid", "", {Meta("w", "leaf", "v")})});
  EXPECT_TRUE(contains(checksum, E("sorrelby", "algorithm", "sha256")));
  EXPECT_FALSE(contains(checksum, E("sorrelby", "algorithm", "md5")));
  EXPECT_FALSE(contains(checksum, E("sorrelby", "checksum")));  // the node itself is not below
  EXPECT_TRUE(contains(wrapped, E("w", "mid")));
  EXPECT_TRUE(contains(wrapped, E("w", "leaf")));  // a grandchild
  Meta deeper("w", "top", "", {wrapped});
  EXPECT_TRUE(contains(deeper, E("w", "leaf")));  // a great-grandchild

  // A path entry with a contains condition picks the checksum of one algorithm.
  Forest f{Meta("sorrelby", "checksum", "",
                {Meta("sorrelby", "algorithm", "md5"), Meta("sorrelby", "hash", "m")}),
           checksum};
  // Both checksum nodes match by namespace and name. Only the second has an algorithm child equal
  // to sha256, so the hash read below it is "abc" and not "m".
  FieldPathEntry pick = E("sorrelby", "checksum");
  *pick.mutable_contains() = E("sorrelby", "algorithm", "sha256");
  EXPECT_EQ(GetValue(f, P({pick, E("sorrelby", "hash")})), "abc");
  EXPECT_EQ(findMetas(f, pick).size(), 1u);
}

TEST(FieldPathTest, QueryMetas) {
  const Forest f = Sample();
  // The first two matches lie below the top level, so these also show that the search descends.
  EXPECT_TRUE(QueryMetas(f, E("sorrelby", "output_name", "nested")));
  EXPECT_TRUE(QueryMetas(f, E({}, "below")));
  EXPECT_FALSE(QueryMetas(f, E("dc", "t", "q")));
  EXPECT_FALSE(QueryMetas(Forest{}, E({}, "t")));
}

TEST(FieldPathTest, GetValueOrSpecial) {
  Record rec;
  rec.path = "in/a.txt";
  rec.size = 512;
  // The metadata deliberately holds a sorrelby:size with another text: the expected "512" proves
  // that the record's own size wins over a node of the same name.
  rec.metadata = {Meta("sorrelby", "size", "meta-size"), Meta("x", "path", "meta-path")};
  EXPECT_EQ(GetValueOrSpecial(rec, P({E("sorrelby", "size")})), "512");
  EXPECT_EQ(GetValueOrSpecial(rec, P({E("sorrelby", "path")})), "in/a.txt");
  EXPECT_EQ(GetValueOrSpecial(rec, P({E({}, "path")})), "meta-path");  // namespace required
  // Only a path of one entry gets the special treatment. With two entries the ordinary lookup
  // runs, and the size node has no children to search, so the result is empty.
  EXPECT_EQ(GetValueOrSpecial(rec, P({E("sorrelby", "size"), E("sorrelby", "size")})), "");
  EXPECT_EQ(GetValueOrSpecial(rec, P({E("x", "path")})), "meta-path");
}

TEST(FieldPathTest, QueryNS) {
  Forest f{Meta("p", "a", "1", {Meta("p", "b", "2")}),
           Meta("p", "empty", "", {Meta("p", "c", "3"), Meta("q", "d", "4")})};
  // The node named empty is left out for its empty value, but its children are still visited. That
  // gives "3" and not "4", which belongs to namespace q.
  EXPECT_EQ(Values(QueryNS(f, "p")), (V{"1", "2", "3"}));
  EXPECT_TRUE(QueryNS(f, "never-interned-namespace").empty());
  EXPECT_TRUE(QueryNS(Forest{}, "p").empty());
}

TEST(FieldPathTest, OutputName) {
  struct Case {
    Forest meta;
    std::string path, want;
  };
  // output_name wins wherever it stands in the list, even with an empty value; then comes
  // input_name at any depth, and last the final component of the path. A trailing slash is
  // ignored, so "dir/sub/" gives "sub".
  const Case cases[] = {
      {{Meta("sorrelby", "input_name", "in"), Meta("sorrelby", "output_name", "out")}, "d/f", "out"},
      {{Meta("sorrelby", "output_name", ""), Meta("sorrelby", "input_name", "in")}, "d/f", ""},
      {{Meta("g", "g", "", {Meta("sorrelby", "input_name", "in")})}, "d/f", "in"},
      {{Meta("other", "output_name", "no")}, "dir/sub/file.txt", "file.txt"},
      {{}, "dir/sub/", "sub"},
      {{}, "bare", "bare"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    Record r;
    r.path = c.path;
    r.metadata = c.meta;
    EXPECT_EQ(OutputName(r), c.want) << c.path;
  }
}

TEST(FieldPathTest, MakePath) {
  // An index of -1 means none, and the list may be shorter than the path: entry 0 gets no index,
  // entry 1 gets 2, entry 2 lies past the end.
  std::vector<int> idx{-1, 2};
  FieldPath p = MakePath({{"", "a"}, {"ns", "b"}, {"ns", "c"}}, &idx);
  ASSERT_EQ(p.entries_size(), 3);
  EXPECT_FALSE(p.entries(0).has_namespace_());
  EXPECT_FALSE(p.entries(0).has_index());
  EXPECT_EQ(p.entries(1).namespace_(), "ns");
  EXPECT_EQ(p.entries(1).index(), 2);
  EXPECT_FALSE(p.entries(2).has_index());  // no index given for it
  EXPECT_FALSE(MakePath({{"", "a"}}).entries(0).has_index());
}

TEST(FieldPathTest, AbsolutePath) {
  Meta blank;  // ns and name are empty texts
  blank.children = {Meta("v", "leaf", "")};
  Forest schema{Meta("v", "first", ""), Meta("v", "a", "", {Meta("v", "b", "", {Meta("v", "c", "")})}),
                blank};
  auto show = [](const FieldPath& p) {
    std::string s;
    // "?" marks a namespace that is not set, as opposed to one set to the empty text. The blank
    // node yields the latter, hence the bare ":/".
    for (const auto& e : p.entries()) {
      s += (e.has_namespace_() ? e.namespace_() : "?") + ":" + e.name() + "/";
    }
    return s;
  };
  EXPECT_EQ(show(AbsolutePath(schema, E("v", "c"))), "v:a/v:b/v:c/");
  EXPECT_EQ(show(AbsolutePath(schema, E("v", "first"))), "v:first/");
  // An entry that is not in the schema comes back as a path of just itself, with its namespace
  // still unset.
  EXPECT_EQ(show(AbsolutePath(schema, E({}, "missing"))), "?:missing/");
  EXPECT_EQ(show(AbsolutePath(schema, E("v", "leaf"))), ":/v:leaf/");
}

TEST(FieldPathTest, UpdateField) {
  const Meta nf("n", "f", "new");
  struct Case {
    const char* what;
    Forest before;
    std::optional<FieldPath> path;
    bool overwrite;
    std::string want;
  };
  // With a path, the new node replaces the target only if overwriting is on and exactly one node
  // is found. Otherwise missing entries are created on the way, except the last, whose place the
  // new node takes: a=va is made, b is not. Without a path, the new node's own namespace and name
  // choose what to overwrite.
  const Case cases[] = {
      {"overwrite one found keeps children",
       {Meta("n", "g", "old", {Meta("n", "k", "1")})}, P({E("n", "g")}), true,
       "n:f=new{n:k=1}"},
      {"no overwrite adds as a child",
       {Meta("n", "g", "old")}, P({E("n", "g")}), false, "n:g=old{n:f=new}"},
      {"two missing entries build the chain",
       {Meta("n", "x", "")}, P({E("n", "a", "va"), E({}, "b")}), true,
       "n:x= n:a=va{n:f=new}"},
      {"several found: walk appends to the single parent",
       {Meta("n", "a", "", {Meta("n", "b", "1"), Meta("n", "b", "2")})},
       P({E("n", "a"), E("n", "b")}), true, "n:a={n:b=1 n:b=2 n:f=new}"},
      {"no path, overwrite, one nested match",
       {Meta("n", "g", "", {Meta("n", "f", "old", {Meta("n", "k", "1")})})}, std::nullopt, true,
       "n:g={n:f=new{n:k=1}}"},
      {"no path, overwrite, two matches append at the top",
       {Meta("n", "f", "1"), Meta("n", "f", "2")}, std::nullopt, true, "n:f=1 n:f=2 n:f=new"},
      {"no path, no overwrite appends",
       {Meta("n", "f", "1")}, std::nullopt, false, "n:f=1 n:f=new"},
      {"empty path appends at the top", {Meta("n", "f", "1")}, P({}), true, "n:f=1 n:f=new"},
  };
  for (const Case& c : cases) {
    Forest f = c.before;
    // A null path and an empty path differ: with overwriting on, null may replace a single
    // matching node, while the empty path appends even though n:f is already there.
    UpdateField(f, c.path ? &*c.path : nullptr, c.overwrite, nf);
    EXPECT_EQ(Show(f), c.want) << c.what;
  }
}

TEST(FieldPathTest, AddDropClone) {
  Forest f{Meta("v", "g", "keep", {Meta("v", "a", "1")}), Meta("v", "x", "")};
  Add(f, {Meta("v", "g", "ignored", {Meta("v", "a", "2"), Meta("v", "b", "3")}),
          Meta("w", "x", "other-ns")});
  // Nodes merge by namespace and name. The existing g keeps its value and its a=1, and only the
  // missing b is added; w:x is new because v:x has another namespace.
  EXPECT_EQ(Show(f), "v:g=keep{v:a=1 v:b=3} v:x= w:x=other-ns");

  Forest d{Meta("v", "a", "1"), Meta("v", "a", "2"), Meta("v", "b", "", {Meta("v", "a", "c")})};
  Drop(d, {Meta("v", "a", ""), Meta("v", "zz", "")});
  // Values play no part in dropping. Only the first a of the top list goes; the second a and the
  // one nested in b stay, and the unknown zz changes nothing.
  EXPECT_EQ(Show(d), "v:a=2 v:b={v:a=c}");

  Meta blank;
  blank.hasField = false;
  Forest src{blank, Meta("v", "a", "1", {Meta("v", "b", "2")})};
  Forest copy = Clone(src);
  // Changing a nested text of the source after the copy shows that the children were copied too,
  // not shared.
  src[1].children[0].value = "changed";
  EXPECT_EQ(Show(copy), "- v:a=1{v:b=2}");
}

}  // namespace
}  // namespace sorrelby
