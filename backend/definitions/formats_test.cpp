// Decoding and encoding of the six kinds, and their wire forms.
#include <gtest/gtest.h>

#include "definitions/checklist.h"
#include "definitions/embedded.h"
#include "definitions/import_definition.h"
#include "definitions/mapping_definition.h"
#include "definitions/preprocess.h"
#include "definitions/table_definition.h"
#include "definitions/vocab.h"

namespace sorrelby::definitions {
namespace {

// "ns:name=value(children)" for a forest, to compare trees at a glance.
std::string show(const Forest& f) {
  std::string out;
  for (const Meta& m : f) {
    // The separator is written before every tree but the first, so the result has no trailing
    // space and can be compared as it is.
    if (!out.empty()) out += " ";
    out += std::string(m.Namespace()) + ":" + std::string(m.Name());
    if (!m.value.empty()) out += "=" + m.value;
    if (!m.children.empty()) out += "(" + show(m.children) + ")";
  }
  return out;
}

// A missing file is recorded as a failure and read as empty text, so the optional is never
// dereferenced without a value.
std::string builtin(const std::string& path) {
  auto bytes = EmbeddedFile(path);
  EXPECT_TRUE(bytes) << path;
  return bytes ? std::string(*bytes) : std::string();
}

TEST(VocabFormat, TreesAndNamespaceInheritance) {
  struct Case {
    const char* name;
    const char* text;
    bool topLevel;
    const char* trees;
  };
  // In the first case "alpha" has no namespace and takes "ns" from the root, and "gamma" gets it
  // through "beta", which gives ns:top(ns:alpha ns:beta(ns:gamma)). Text that is not TOML leaves a
  // root without name or children. Such a root is itself the one tree, so it shows as a lone ":".
  const Case cases[] = {
      {"rooted", "namespace = \"ns\"\nname = \"top\"\nfields = [\"alpha\", { name = \"beta\", fields = [\"gamma\"] }]",
       false, "ns:top(ns:alpha ns:beta(ns:gamma))"},
      {"without a root name each field is a tree",
       "namespace = \"ns\"\nfields = [\"alpha\", { name = \"beta\", fields = [\"gamma\"] }]", false,
       "ns:alpha ns:beta(ns:gamma)"},
      {"a child's namespace passes to its descendants, not its siblings",
       "namespace = \"a\"\nname = \"r\"\nfields = [{ name = \"p\", namespace = \"b\", fields = [\"c\", { name = \"d\", fields = [\"e\"] }] }, \"s\"]",
       false, "a:r(b:p(b:c b:d(b:e)) a:s)"},
      {"keys in any case, values kept",
       "TOPLEVEL = true\nNameSpace = \"ns\"\nNAME = \"top\"\nfields = [{ NAME = \"x\", VALUE = \"dflt\" }]",
       true, "ns:top(ns:x=dflt)"},
      {"capitalised keys", "TopLevel = true\nNamespace = \"ns\"\nName = \"n\"\nFields = []", true, "ns:n"},
      {"a mistyped key leaves only its field empty",
       "toplevel = \"yes\"\nnamespace = 5\nname = \"top\"\nfields = [\"a\"]", false, ":top(:a)"},
      {"non-ASCII names and values",
       "namespace = \"ns\"\nname = \"Zähler\" # é\nfields = [{ name = \"中文。\", value = \"\"\"\\\n  Äpfel\"\"\" }]",
       false, "ns:Zähler(ns:中文。=Äpfel)"},
      {"not TOML gives an empty vocabulary", "namespace = \nfields = [\"a\"]", false, ":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VocabDefinition v = VocabDefinition::FromBytes(c.text);
    EXPECT_EQ(v.TopLevel, c.topLevel);
    EXPECT_EQ(show(v.Schemas()), c.trees);
  }
}

TEST(VocabFormat, WrittenFileReadsBack) {
  VocabDefinition v;
  v.TopLevel = true;
  // The name and value hold quotes, brackets and braces, which the text pre-pass could take for
  // nesting if they were not escaped. The empty namespaces check that inheritance survives the
  // trip.
  v.root = {"ns", "top", "", {{"", "a \"quoted\" [x]", "v{1}", {}}, {"other", "b", "", {{"", "c", "", {}}}}}};
  VocabDefinition back = VocabDefinition::FromBytes(v.ToBytes());
  EXPECT_TRUE(back.TopLevel);
  EXPECT_EQ(show(back.Schemas()), show(v.Schemas()));
  // Comparing the two trees alone would pass if both lost the same detail, so the expected text is
  // spelled out as well.
  EXPECT_EQ(show(back.Schemas()), "ns:top(ns:a \"quoted\" [x]=v{1} other:b(other:c))");
}

TEST(ImportFormat, DecodesSettingsAndTree) {
  ImportDefinition d = ImportDefinition::FromBytes(builtin("embed/import/loc.toml"));
  EXPECT_EQ(d.Type, "json");
  EXPECT_EQ(d.Mode, "sidecarSibling");
  EXPECT_EQ(show(d.AsMetadata()), "loc:loc(loc:id loc:title loc:description loc:date)");
  // The written form may differ from the built-in file. What has to match is the type and the tree
  // it decodes to.
  ImportDefinition back = ImportDefinition::FromBytes(d.ToBytes());
  EXPECT_EQ(back.Type, "json");
  EXPECT_EQ(show(back.AsMetadata()), show(d.AsMetadata()));
}

TEST(MappingFormat, PairsAndTheUnpairedLastEntry) {
  MappingDefinition d = MappingDefinition::FromBytes(builtin("embed/mapping/loc-opex.toml"));
  auto pairs = d.Pairs();
  // The file holds a flat list of four entries, source and target in turn, which makes two pairs.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first.Namespace + ":" + pairs[0].first.Name, "loc:title");
  EXPECT_EQ(pairs[0].second.Namespace + ":" + pairs[0].second.Name, "OPEX:Title");
  EXPECT_EQ(pairs[1].second.Name, "Description");

  // Three entries decode, but "c" has no partner: it stays in Mappings and is missing from
  // Pairs().
  MappingDefinition odd = MappingDefinition::FromBytes(
      "x = 1\nfields = []\nmappings = [\"a\", \"b\", \"c\"]");
  EXPECT_EQ(odd.Mappings.size(), 3u);
  EXPECT_EQ(odd.Pairs().size(), 1u);
  EXPECT_EQ(MappingDefinition::FromBytes(d.ToBytes()).Pairs().size(), 2u);
}

// Writes each column in brackets with its entries separated by spaces, as in [dc:basic#2] for
// index 2 or [:a{n:c}] for a contained entry. Index 0 is not shown, and of a contained entry only
// the namespace and name appear, so other differences there need a separate check.
std::string showPaths(const TableDefinition& t) {
  std::string out;
  for (const TablePath& p : t.Fields) {
    out += "[";
    for (size_t i = 0; i < p.size(); ++i) {
      if (i > 0) out += " ";
      const TableEntry* e = &p[i];
      out += e->Namespace + ":" + e->Name;
      if (!e->Value.empty()) out += "=" + e->Value;
      if (e->Index != 0) out += "#" + std::to_string(e->Index);
      if (e->Contains) out += "{" + e->Contains->Namespace + ":" + e->Contains->Name + "}";
    }
    out += "]";
  }
  return out;
}

TEST(TableFormat, ColumnForms) {
  struct Case {
    const char* name;
    const char* text;
    const char* paths;
  };
  // The first case gives three columns: a bare string is a path of one entry, the list ["a", "b"]
  // is one path of two entries, and the described entry keeps its namespace and index.
  const Case cases[] = {
      {"bare string, list and described entry",
       "graph = \"input\"\nfields = [\"hash\", [\"a\", \"b\"], [{ namespace = \"dc\", name = \"basic\", index = 2 }]]",
       "[:hash][:a :b][dc:basic#2]"},
      {"[\"hash\"] and \"hash\" are the same path", "x = 1\nfields = [[\"hash\"], \"hash\"]",
       "[:hash][:hash]"},
      {"one inline table in a list", "x = 1\nfields = [[{ name = \"basic\" }]]", "[:basic]"},
      {"contains", "x = 1\nfields = [[{ name = \"a\", contains = { namespace = \"n\", name = \"c\" } }]]",
       "[:a{n:c}]"},
      {"an inline table directly in the outer list is not a column",
       "x = 1\nfields = [{ name = \"basic\" }, \"b\"]", "[:b]"},
      {"an empty path is kept", "x = 1\nfields = [[]]", "[]"},
  };
  for (const Case& c : cases) {
    // The case name goes into the failure message, as all cases share this one check.
    EXPECT_EQ(showPaths(TableDefinition::FromBytes(c.text)), c.paths) << c.name;
  }
}

TEST(TableFormat, KeysBeforeTheFieldListAndAfterIt) {
  TableDefinition t = TableDefinition::FromBytes(
      "GRAPH = \"Output\"\ntypes = [\"Folder\", \"DIRECTORY\", \"file\", \"archive\"]\n"
      "Query = \"Extension=xml\"\nheaders = [\"title\"]\nfields = [\"a\"]\n");
  EXPECT_EQ(t.GraphKind(), v1::GRAPH_TYPE_OUTPUT);
  // Type names are matched without regard to case, and "Folder" and "DIRECTORY" mean the same
  // kind. A name that is not known, here "archive", becomes unspecified and is not dropped, so the
  // result has as many elements as the list in the file.
  EXPECT_EQ(t.RecordKinds(), (std::vector<RecordType>{v1::RECORD_TYPE_DIRECTORY,
                                                       v1::RECORD_TYPE_DIRECTORY,
                                                       v1::RECORD_TYPE_FILE,
                                                       v1::RECORD_TYPE_UNSPECIFIED}));
  EXPECT_EQ(t.Query, "Extension=xml");
  EXPECT_EQ(t.Headers, std::vector<std::string>{"title"});

  // Headers after the field list are rewritten by the pre-passes and no longer read as texts.
  TableDefinition late =
      TableDefinition::FromBytes("x = 1\nfields = [\"a\"]\nheaders = [\"title\"]\n");
  // Only the late key is lost. The field list before it still decodes.
  EXPECT_TRUE(late.Headers.empty());
  EXPECT_EQ(showPaths(late), "[:a]");
}

// A table with every setting filled in and with quotes, brackets and braces placed in its texts,
// so that the tests below notice any string the text pre-passes would alter.
TableDefinition sampleTable() {
  TableDefinition t;
  t.Graph = "output";
  t.Types = {"file", "folder"};
  t.Query = "title=\"a [b]\"";
  t.Headers = {"h{1}", "h2"};
  TableEntry a;
  a.Namespace = "dc";
  a.Name = "title [main]";
  a.Value = "x\"y";
  a.Index = 3;
  a.Contains = std::make_unique<TableEntry>();
  a.Contains->Name = "lang}";
  TableEntry b;
  b.Name = "hash";
  // An initializer list copies its elements, so this relies on TableEntry being copyable,
  // including the contained entry that was assigned from a unique_ptr.
  t.Fields = {{a, b}, {b}};
  return t;
}

TEST(TableFormat, WrittenFilePassesThePrePassesUnchangedAndReadsBack) {
  TableDefinition t = sampleTable();
  std::string text = t.ToBytes();
  // The passes are nested in this order, the table pass first and the field pass on its result.
  // Text the server wrote must come through both byte for byte, or a saved table would change its
  // meaning when loaded.
  EXPECT_EQ(PreprocessFields(PreprocessTable(text), 1), text);
  // The order of keys matters: a list written after Fields would be rewritten by the pre-passes
  // and no longer read as plain texts, as the late headers above show.
  EXPECT_LT(text.find("Graph"), text.find("Types"));
  EXPECT_LT(text.find("Headers"), text.find("Fields"));
  TableDefinition back = TableDefinition::FromBytes(text);
  EXPECT_EQ(back.Graph, t.Graph);
  EXPECT_EQ(back.Types, t.Types);
  EXPECT_EQ(back.Query, t.Query);
  EXPECT_EQ(back.Headers, t.Headers);
  ASSERT_EQ(back.Fields.size(), 2u);
  // The entries are compared with their own equality here, because showPaths leaves out part of a
  // contained entry.
  EXPECT_TRUE(back.Fields[0] == t.Fields[0]);
  EXPECT_TRUE(back.Fields[1] == t.Fields[1]);
}

TEST(TableFormat, AsResponse) {
  v1::GetDefinitionResponse none = TableDefinition::FromBytes("x = 1\nfields = [\"a\"]").AsResponse();
  // With no graph, types or query in the file, the whole scope is left out of the answer.
  EXPECT_FALSE(none.has_scope());
  ASSERT_EQ(none.fields_size(), 1);
  const auto& e = none.fields(0).entries(0);
  EXPECT_EQ(e.name(), "a");
  // Missing parts of an entry stay unset on the wire and are not sent as empty text or zero.
  EXPECT_FALSE(e.has_namespace_());
  EXPECT_FALSE(e.has_value());
  EXPECT_FALSE(e.has_index());
  EXPECT_FALSE(e.has_contains());

  v1::GetDefinitionResponse odd = TableDefinition::FromBytes("graph = \"sideways\"").AsResponse();
  ASSERT_TRUE(odd.has_scope());
  // An unknown graph name is still reported, as a graph that is set but unspecified. A client can
  // tell this from a file that names no graph, which has no scope at all.
  EXPECT_TRUE(odd.scope().has_graph());
  EXPECT_EQ(odd.scope().graph(), v1::GRAPH_TYPE_UNSPECIFIED);
  EXPECT_FALSE(odd.scope().has_query());

  v1::GetDefinitionResponse full = sampleTable().AsResponse();
  EXPECT_EQ(full.scope().graph(), v1::GRAPH_TYPE_OUTPUT);
  EXPECT_EQ(full.scope().typs_size(), 2);
  EXPECT_EQ(full.scope().query(), "title=\"a [b]\"");
  const auto& f = full.fields(0).entries(0);
  EXPECT_EQ(f.namespace_(), "dc");
  EXPECT_EQ(f.value(), "x\"y");
  EXPECT_EQ(f.index(), 3);
  EXPECT_EQ(f.contains().name(), "lang}");
  // The rule for missing parts holds for the contained entry too.
  EXPECT_FALSE(f.contains().has_namespace_());

  TableDefinition negative = TableDefinition::FromBytes("x = 1\nfields = [[{ name = \"a\", index = -2 }]]");
  // A negative index is treated as if none had been given.
  EXPECT_FALSE(negative.AsResponse().fields(0).entries(0).has_index());
}

TEST(TableFormat, CreateTableFromARequestRoundTrips) {
  v1::PutDefinitionRequest req;
  req.set_definition(v1::DEFINITION_TYPE_TABLE);
  req.set_label("layout");
  req.mutable_scope()->set_graph(v1::GRAPH_TYPE_UNLINKED);
  req.mutable_scope()->add_typs(v1::RECORD_TYPE_FILE);
  req.mutable_scope()->add_typs(v1::RECORD_TYPE_VIRTUAL_DIRECTORY);
  // The archive kind has no name in the file format. It is added to show what becomes of such a
  // kind.
  req.mutable_scope()->add_typs(v1::RECORD_TYPE_ARCHIVE);
  req.mutable_scope()->set_query("Extension=jpg");
  auto* e = req.add_fields()->add_entries();
  e->set_name("title");
  e->set_namespace_("OPEX");
  e->mutable_contains()->set_name("x");
  e->mutable_contains()->set_index(2);
  req.add_fields()->add_entries()->set_name("size");

  TableDefinition t = TableDefinition::CreateTable(req);
  EXPECT_EQ(t.Graph, "unlinked");
  // The archive kind is stored as an empty string in its place. The list keeps its three elements,
  // and the last one reads back as unspecified below.
  EXPECT_EQ(t.Types, (std::vector<std::string>{"file", "virtualfolder", ""}));
  EXPECT_EQ(t.Query, "Extension=jpg");
  // A saved layout keeps the field titles as its headers, so its table has a header row.
  EXPECT_EQ(t.Headers, (std::vector<std::string>{"title", "size"}));
  // The index 2 of the contained entry does not show in this notation. The comparison of
  // serialized entries further down covers it.
  EXPECT_EQ(showPaths(t), "[OPEX:title{:x}][:size]");

  v1::GetDefinitionResponse resp = TableDefinition::FromBytes(t.ToBytes()).AsResponse();
  EXPECT_EQ(resp.scope().graph(), v1::GRAPH_TYPE_UNLINKED);
  ASSERT_EQ(resp.scope().typs_size(), 3);
  EXPECT_EQ(resp.scope().typs(2), v1::RECORD_TYPE_UNSPECIFIED);
  ASSERT_EQ(resp.fields_size(), 2);
  // The pointer `e` is still valid although another column was added after it was taken, because
  // protobuf keeps the elements of a repeated message field in place when the field grows.
  EXPECT_EQ(resp.fields(0).entries(0).SerializeAsString(), e->SerializeAsString());

  v1::PutDefinitionRequest bare;
  TableDefinition empty = TableDefinition::CreateTable(bare);
  EXPECT_EQ(empty.Graph, "");
  // An empty request must give a file that reads back without a scope, so the empty settings that
  // ToBytes writes have to count as missing.
  EXPECT_FALSE(TableDefinition::FromBytes(empty.ToBytes()).AsResponse().has_scope());
}

TEST(ChecklistFormat, StepsAsItems) {
  // The three steps use different spellings of the keys, which are matched without regard to case.
  // The value "SHA256" in the second step is not folded, so that step gets no job.
  ChecklistDefinition c = ChecklistDefinition::FromBytes(
      "[[STEPS]]\nlabel = \"a\"\naction = \"sha256\"\nhelp = \"h\"\n"
      "[[STEPS]]\nLabel = \"b\"\nAction = \"SHA256\"\nDepends = true\n"
      "[[STEPS]]\nlabel = \"c\"\nhelp = \"\"\n");
  v1::GetDefinitionResponse r = c.AsResponse();
  ASSERT_EQ(r.checklist_size(), 3);
  EXPECT_EQ(r.checklist(0).label(), "a");
  EXPECT_EQ(r.checklist(0).help(), "h");
  EXPECT_EQ(r.checklist(0).job().job(), v1::JOB_TYPE_SHA256);
  EXPECT_FALSE(r.checklist(0).job().has_scope());
  EXPECT_TRUE(r.checklist(1).depends());
  EXPECT_FALSE(r.checklist(1).has_job()) << "actions are matched exactly";
  // An empty help text in the file counts as no help.
  EXPECT_FALSE(r.checklist(2).has_help());
  EXPECT_FALSE(r.checklist(2).has_job());

  // The written file has other key spellings than the input, so the comparison is made on the wire
  // form and not on the text.
  EXPECT_EQ(ChecklistDefinition::FromBytes(c.ToBytes()).AsResponse().SerializeAsString(),
            r.SerializeAsString());
  // The header lacks a closing bracket, so the document does not parse and the checklist comes out
  // empty.
  EXPECT_EQ(ChecklistDefinition::FromBytes("[[steps]\nlabel=").Steps.size(), 0u);
  // These are the accepted names except "sha256", which the first step above already covers.
  for (const char* a : {"commit", "siegfried", "sha512", "sha1", "md5", "crc", "blake256",
                        "blake512", "xx64", "uuid4", "uuid6", "uuid7", "bagit", "opex", "virusscan"}) {
    EXPECT_TRUE(ChecklistJob(a)) << a;
  }
  // The first three are words for other work that a checklist cannot start. The empty string is
  // what a step without an action holds, and "Commit" fails only because of its capital letter.
  for (const char* a : {"import", "mapping", "unarchive", "", "Commit"}) {
    EXPECT_FALSE(ChecklistJob(a)) << a;
  }
}

// Pins the content of the built-in files, so an edit to one of them has to be matched here.
TEST(BuiltinDefinitions, DecodeAsDescribed) {
  v1::GetDefinitionResponse def =
      ChecklistDefinition::FromBytes(builtin("embed/checklist/default.toml")).AsResponse();
  ASSERT_EQ(def.checklist_size(), 4);
  EXPECT_EQ(def.checklist(0).label(), "Add files to workspace");
  EXPECT_EQ(def.checklist(0).help(), "Select 'Add Content' from the toolbar in the Workspace pane");
  EXPECT_EQ(def.checklist(1).label(), "Move selected files from intput to output tree");
  EXPECT_FALSE(def.checklist(1).has_help());
  EXPECT_EQ(def.checklist(2).label(), "Set output directory");
  EXPECT_EQ(def.checklist(3).label(), "Commit");
  EXPECT_TRUE(def.checklist(3).depends());
  EXPECT_EQ(def.checklist(3).job().job(), v1::JOB_TYPE_COMMIT);
  EXPECT_FALSE(def.checklist(0).depends() || def.checklist(1).depends() ||
               def.checklist(2).depends());

  EXPECT_EQ(ChecklistDefinition::FromBytes(builtin("embed/checklist/example.toml")).Steps.size(), 6u);

  VocabDefinition agrkms = VocabDefinition::FromBytes(builtin("embed/vocab/agrkms.toml"));
  // This flag separates the two vocabularies: agrkms is not marked TopLevel while bag-info is,
  // which decides the record that gets the tree when the server activates it.
  EXPECT_FALSE(agrkms.TopLevel);
  EXPECT_EQ(show(agrkms.Schemas()),
            "AGRkMS:AGRkMS(AGRkMS:Identifier AGRkMS:Creator AGRkMS:Date Created AGRkMS:Title "
            "AGRkMS:Protective Marking AGRkMS:Disposal Class AGRkMS:Rights)");
  VocabDefinition bag = VocabDefinition::FromBytes(builtin("embed/vocab/bag-info.toml"));
  EXPECT_TRUE(bag.TopLevel);
  EXPECT_EQ(show(bag.Schemas()),
            "bagit:bagit(bagit:Source-Organization bagit:Organization-Address bagit:Contact-Name "
            "bagit:Contact-Phone bagit:Contact-Email bagit:External-Description "
            "bagit:External-Identifier bagit:Bag-Group-Identifier bagit:Internal-Sender-Identifier "
            "bagit:Internal-Sender-Description)");
  EXPECT_EQ(show(VocabDefinition::FromBytes(builtin("embed/vocab/opex.toml")).Schemas()),
            "OPEX:opex(OPEX:Title OPEX:Description)");
  // This file has no root name, so its fields become three separate trees. The "rights" namespace
  // set on the last one passes down to Name and Link two levels below.
  EXPECT_EQ(show(VocabDefinition::FromBytes(builtin("embed/vocab/example.toml")).Schemas()),
            "example:Keyword example:Event(example:Date example:Place) "
            "rights:Rights(rights:Holder rights:Licence(rights:Name rights:Link))");

  TableDefinition ex = TableDefinition::FromBytes(builtin("embed/table/example.toml"));
  EXPECT_EQ(ex.Graph, "input");
  EXPECT_EQ(ex.Types, (std::vector<std::string>{"file", "folder"}));
  EXPECT_EQ(ex.Query, "Extension=xml");
  EXPECT_EQ(ex.Headers, (std::vector<std::string>{"title", "author", "date"}));
  // The second column is a path of two entries, and the third asks for index 1, which is shown
  // because only 0 is left out.
  EXPECT_EQ(showPaths(ex), "[:title][:creator :name][dc:date#1]");

  std::string decl = builtin("embed/output/bagit-declaration.toml");
  // The two lines must follow each other directly, but other text may stand before or after them
  // in the file.
  EXPECT_NE(decl.find("BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace sorrelby::definitions
