// The engine on real files: made in C++ or by Debian tools, with their well-known PUIDs, and
// the fallbacks for text, extension-only and unknown streams.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "identify/bundled_data.h"
#include "identify/byte_source.h"
#include "identify/engine.h"
#include "identify/signature_codec.h"
#include "identify/tests/test_files.h"

namespace sorrelby::identify {
namespace {

using namespace testfiles;

const Engine& engine() {
  // Loaded on the first call and then shared by the tests that do not load an engine of their own.
  static EngineResult loaded = Engine::LoadBundled();
  EXPECT_TRUE(loaded) << loaded.error;
  return *loaded.engine;
}

std::vector<Identification> identifyBytes(const std::string& name, const std::string& bytes) {
  MemoryByteSource src(bytes);
  return engine().Identify(name, src);
}

std::vector<Identification> identifyFile(const std::string& path) {
  FileByteSource src;
  // A failed open is reported but does not stop the helper, which still passes the source on to
  // the engine.
  EXPECT_EQ(src.Open(path), "") << path;
  return engine().Identify(path, src);
}

// Joins the identifiers with a plus sign, so comparing with a single PUID also checks that there
// was just one result.
std::string ids(const std::vector<Identification>& v) {
  std::string out;
  for (const auto& i : v) out += (out.empty() ? "" : "+") + i.id;
  return out;
}

// A source that counts the bytes asked of it.
class CountingSource : public ByteSource {
 public:
  // Only a reference is kept, so the inner source must outlive this one.
  explicit CountingSource(const ByteSource& inner) : inner_(inner) {}
  int64_t Size() const override { return inner_.Size(); }
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override {
    // Counts what was asked for, not what came back, so a read past the end counts in full.
    read_ += out.size();
    return inner_.ReadAt(offset, out);
  }
  // Mutable because ReadAt is const. It is a plain integer, so the counter suits one thread at a
  // time.
  mutable uint64_t read_ = 0;

 private:
  const ByteSource& inner_;
};

TEST(IdentifyEngine, FieldNamesAndValueOrder) {
  // The names stand in the same order as the entries of values(), which the comparison below
  // relies on.
  EXPECT_EQ(engine().FieldNames(),
            (std::vector<std::string>{"namespace", "id", "format", "version", "mime", "class", "basis", "warning"}));
  EXPECT_EQ(engine().SignatureDetails(), "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");
  auto v = identifyBytes("a.png", MakePng(4, 3));
  ASSERT_EQ(v.size(), 1u);
  // The basis is compared with itself here; the next test checks its wording.
  EXPECT_EQ(v[0].values(), (std::vector<std::string>{"pronom", "fmt/11", "Portable Network Graphics", "1.0", "image/png",
                                                     "Image (Raster)", v[0].basis, ""}));
}

TEST(IdentifyEngine, PngBasisAndExtensionMismatch) {
  std::string png = MakePng(16, 16);
  // The dot in the folder name and the upper-case extension must not matter: the extension counts
  // as png.
  auto ok = identifyBytes("dir.x/pic.PNG", png);
  ASSERT_EQ(ids(ok), "fmt/11");
  // Each pair is offset and length. The first 16 bytes are the PNG signature with the length and
  // type of the IHDR chunk; the last 12 are the whole IEND chunk, hence size - 12.
  EXPECT_EQ(ok[0].basis, "extension match png; byte match at [[0 16] [" + std::to_string(png.size() - 12) + " 12]]");
  EXPECT_EQ(ok[0].warning, "");

  // The bytes decide. The wrong extension only takes its part out of the basis and sets the
  // warning.
  auto bad = identifyBytes("pic.jpg", png);
  ASSERT_EQ(ids(bad), "fmt/11");
  EXPECT_EQ(bad[0].basis, "byte match at [[0 16] [" + std::to_string(png.size() - 12) + " 12]]");
  EXPECT_EQ(bad[0].warning, "extension mismatch");
}

TEST(IdentifyEngine, PdfByVersion) {
  EXPECT_EQ(ids(identifyBytes("a.pdf", MakePdf("1.4"))), "fmt/18");
  EXPECT_EQ(ids(identifyBytes("a.pdf", MakePdf("1.7"))), "fmt/276");
}

TEST(IdentifyEngine, FilesMadeByGhostscript) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript not installed";
  TempDir dir;
  // The page is tiny and drawn at 20 dpi further down, which keeps the output small and the test
  // quick.
  std::string ps = dir.Write("page.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont 20 50 moveto (Sorrelby) show showpage\n");
  struct Case {
    const char* device;
    const char* name;
    // Several PUIDs are accepted because the format version written depends on the installed
    // Ghostscript.
    std::vector<std::string> want;
  } cases[] = {
      {"pdfwrite", "out.pdf", {"fmt/276", "fmt/18", "fmt/19", "fmt/20"}},
      {"jpeg", "out.jpg", {"fmt/43"}},
      {"png16m", "out.png", {"fmt/11", "fmt/12", "fmt/13"}},
  };
  for (const Case& c : cases) {
    std::string out = dir.path() + "/" + c.name;
    ASSERT_TRUE(RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -r20 -sDEVICE=" + std::string(c.device) + " -sOutputFile=" +
                    Quote(out) + " " + Quote(ps)))
        << c.device;
    auto v = identifyFile(out);
    // ASSERT, not EXPECT, since v[0] is read next and an empty result would be out of bounds.
    ASSERT_EQ(v.size(), 1u) << c.name << ": " << ids(v);
    EXPECT_NE(std::find(c.want.begin(), c.want.end(), v[0].id), c.want.end()) << c.name << ": " << v[0].id;
    EXPECT_EQ(v[0].warning, "") << c.name;
  }
}

TEST(IdentifyEngine, ZipAndOoxmlMadeWithZip) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip not installed";
  TempDir dir;
  dir.Write("plain/readme.txt", "hello\n");
  // Changing into the folder first keeps its path out of the entry name, which is then plain
  // readme.txt.
  ASSERT_TRUE(RunShell("cd " + Quote(dir.path() + "/plain") + " && zip -q ../plain.zip readme.txt"));
  auto z = identifyFile(dir.path() + "/plain.zip");
  ASSERT_EQ(ids(z), "x-fmt/263");
  EXPECT_EQ(z[0].warning, "");

  // The three parts written here make a minimal Word document: the content types, the package
  // relationships and the body.
  dir.Write("doc/[Content_Types].xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "</Types>");
  dir.Write("doc/_rels/.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>");
  dir.Write("doc/word/document.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Hi</w:t>"
            "</w:r></w:p></w:body></w:document>");
  // The content types are named first so that they become the first entry, and -X leaves out extra
  // file attributes. The quotes keep the shell from reading the brackets as a pattern.
  ASSERT_TRUE(RunShell("cd " + Quote(dir.path() + "/doc") + " && zip -q -X -r ../letter.docx '[Content_Types].xml' _rels word"));
  auto d = identifyFile(dir.path() + "/letter.docx");
  ASSERT_EQ(ids(d), "fmt/412");
  EXPECT_EQ(d[0].basis, "container match with trigger and default extension");
  EXPECT_EQ(d[0].warning, "");

  // The same document under a zip name is still the document, flagged by its extension.
  std::filesystem::copy_file(dir.path() + "/letter.docx", dir.path() + "/letter.zip");
  auto dz = identifyFile(dir.path() + "/letter.zip");
  ASSERT_EQ(ids(dz), "fmt/412");
  EXPECT_EQ(dz[0].warning, "extension mismatch");
}

TEST(IdentifyEngine, Word97CompoundFile) {
  std::string compObj(40, '\0');
  // The length field says 16: the 15 characters of Word.Document.8 and the closing zero. The
  // explicit count of 4 keeps the zero bytes, at which a plain C string would end.
  compObj += std::string("\x10\x00\x00\x00", 4) + "Word.Document.8" + std::string(1, '\0');
  std::string fib = std::string("\xEC\xA5\xC1\x00", 4) + std::string(600, '\0');  // flags clear: neither template nor encrypted
  // As in the container tests, the literal is split so that the C is not read as part of the hex
  // escape.
  std::string doc = MakeCompoundFile({{"WordDocument", fib}, {"\x01" "CompObj", compObj}});
  auto v = identifyBytes("old.doc", doc);
  ASSERT_EQ(ids(v), "fmt/40");
  EXPECT_EQ(v[0].basis, "container match with trigger and default extension");
  // Without the Word stream only the generic compound-file format remains.
  auto generic = identifyBytes("old.doc", MakeCompoundFile({{"Other", "x"}}));
  EXPECT_EQ(ids(generic), "fmt/111");
}

TEST(IdentifyEngine, TextAndFallbacks) {
  // Each row gives a name, the bytes and the exact id, basis and warning. Bytes with a zero inside
  // carry an explicit length, as the literal would otherwise end there.
  struct Case {
    const char* name;
    std::string bytes;
    const char* id;
    const char* basis;
    const char* warning;
  } cases[] = {
      {"notes.txt", "plain words\r\nand lines\n", "x-fmt/111", "extension match txt; text match ASCII", ""},
      {"README", "plain words\n", "x-fmt/111", "text match ASCII", ""},
      {"NOTES", "caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC\n", "x-fmt/111", "text match UTF-8 Unicode", ""},
      {"notes.md", "# caf\xC3\xA9\n", "fmt/1149", "extension match md; text match UTF-8 Unicode", ""},
      {"table.csv", "a,b,c\n1,2,3\n", "x-fmt/18", "extension match csv; text match ASCII", ""},
      {"data.json", "{\"a\": [1, 2]}\n", "fmt/817", "extension match json; text match ASCII", ""},
      {"words.xlk", "only words\n", "x-fmt/111", "text match ASCII", ""},
      // Formats the signature data gives only an extension (no class, no media type): text backs them up.
      {"stdio.h", "#include <stddef.h>\nint printf(const char*, ...);\n", "fmt/1735", "extension match h; text match ASCII", ""},
      {"Main.java", "class Main {}\n", "x-fmt/422", "extension match java; text match ASCII", ""},
      {"lib.rs", "// caf\xC3\xA9\nfn main() {}\n", "fmt/2066", "extension match rs; text match UTF-8 Unicode", ""},
      {"build.log", "started\nfinished\n", "x-fmt/62", "extension match log; text match ASCII", ""},
      {"words.dic", "apple\npear\n", "x-fmt/111", "text match ASCII", ""},  // two such formats: neither
      // Formats whose relatives are recognised by text bytes (or that have none): text backs them up.
      {"Cargo.toml", "[package]\nname = \"x\"\n", "fmt/2065", "extension match toml; text match ASCII", ""},
      {"logo.hpgl", "IN;SP1;PU0,0;PD100,0;\n", "x-fmt/293", "extension match hpgl; text match ASCII", ""},
      {"logo.plt", "IN;SP1;PU0,0;\n", "x-fmt/83", "extension match plt; text match ASCII", ""},
      {"sheet.dif", "TABLE\n0,1\n\"\"\n", "x-fmt/368", "extension match dif; text match ASCII", ""},
      {"dem.clr", "1 255 0 0\n2 0 255 0\n", "fmt/1625", "extension match clr; text match ASCII", ""},
      {"scan.raw", "only words\n", "x-fmt/111", "text match ASCII", ""},  // raw images are binary
      {"binary.h", std::string("\x01\x02\x03\x00\xFF", 5), "fmt/1735", "extension match h", "match on extension only"},
      // Text in single-byte code pages and in UTF-16.
      {"latin1.txt", "caf\xE9\n", "x-fmt/111", "extension match txt; text match ISO-8859", ""},
      {"cp1252", "\x93quoted\x94\n", "x-fmt/111", "text match Non-ISO extended-ASCII", ""},
      {"latin1.h", "/* \xA9 1999 */\n", "fmt/1735", "extension match h; text match ISO-8859", ""},
      {"wide.txt", std::string("\xFF\xFEh\0i\0\n\0", 8), "x-fmt/111",
       "extension match txt; text match Little-endian UTF-16 Unicode", ""},
      {"nuls.txt", std::string(64, '\0'), "x-fmt/111", "extension match txt", "match on extension only"},
      {"macro.xlk", std::string("\x01\x02\x03\x00\xFF", 5), "x-fmt/23", "extension match xlk", "match on extension only"},
      {"blob", std::string("\x01\x02\x03\x00\xFF", 5), "UNKNOWN", "", "no match"},
      {"empty", "", "UNKNOWN", "", "no match"},
  };
  for (const Case& c : cases) {
    auto v = identifyBytes(c.name, c.bytes);
    // One result is expected in every row, even where two formats share the extension: words.dic
    // falls back to plain text instead of listing both.
    ASSERT_EQ(v.size(), 1u) << c.name << ": " << ids(v);
    EXPECT_EQ(v[0].id, c.id) << c.name;
    EXPECT_EQ(v[0].basis, c.basis) << c.name;
    EXPECT_EQ(v[0].warning, c.warning) << c.name;
  }
  // Unlike binary.h and macro.xlk above, which keep their format on the extension alone, this name
  // gives UNKNOWN with the candidates listed in the warning.
  auto doc = identifyBytes("broken.doc", std::string("\x01\x02\x03\x00\xFF", 5));
  ASSERT_EQ(ids(doc), "UNKNOWN");
  // Index 2 is the format name, which stays empty for an unknown stream.
  EXPECT_EQ(doc[0].values()[2], "");
  // rfind from position 0 returns 0 only if the text begins with the prefix, so the list that
  // follows may change with the signature data.
  EXPECT_EQ(doc[0].warning.rfind("no match; possibilities based on extension are ", 0), 0u) << doc[0].warning;
  EXPECT_NE(doc[0].warning.find("fmt/40"), std::string::npos) << doc[0].warning;
}

TEST(IdentifyEngine, ReadsOnlyTheEndsOfALargeStream) {
  // A 64 MB gzip stream: no signature for it looks past the first and last few kilobytes.
  std::string gz = std::string("\x1f\x8b\x08\x00", 4) + std::string(64 << 20, '\x55');
  MemoryByteSource mem(gz);
  CountingSource counting(mem);
  auto v = engine().Identify("big.gz", counting);
  ASSERT_EQ(ids(v), "x-fmt/266");
  // The limit is 4 MiB, a sixteenth of the stream, counted over all reads of the engine, repeated
  // ones included.
  EXPECT_LT(counting.read_, 4u << 20) << "read " << counting.read_ << " bytes";
}

// A terabyte stream of zeros after a GIF header (as a sparse file reads): a signature that searches
// the whole stream stops at the scan limit.
class HugeSource : public ByteSource {
 public:
  int64_t Size() const override { return int64_t{1} << 40; }
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override {
    // A negative offset is an error and gives -1; a read at or past the end gives 0 bytes.
    if (offset < 0 || offset >= Size()) return offset < 0 ? -1 : 0;
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(out.size()), Size() - offset));
    std::memset(out.data(), 0, n);
    static const char head[] = "GIF89a";
    // Copies only the part of the header that this read covers: a read at offset 4 puts the last
    // two letters into out[0] and out[1], and one from offset 6 on stays all zeros.
    for (int64_t i = offset; i < 6 && i < offset + static_cast<int64_t>(n); ++i) out[i - offset] = head[i];
    // Counts the bytes delivered, after the cut at the end of the stream, while CountingSource
    // counts those requested.
    read_ += n;
    return static_cast<int64_t>(n);
  }
  mutable uint64_t read_ = 0;
};

TEST(IdentifyEngine, HugeStreamsCostABoundedRead) {
  HugeSource huge;
  auto v = engine().Identify("huge.gif", huge);
  EXPECT_FALSE(v.empty());
  // 300 MiB is about 0.03 percent of the 2^40 bytes, so an engine that read on to the end would
  // fail by far.
  EXPECT_LT(huge.read_, uint64_t{300} << 20);
}

TEST(IdentifyEngine, EnginesLoadAndRunInParallel) {
  std::string png = MakePng(8, 8), pdf = MakePdf("1.4");
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread loads its own engine, so this covers loading as well as identifying at the same
    // time. The two sample strings are shared but only read.
    threads.emplace_back([&] {
      EngineResult e = Engine::LoadBundled();
      // A failed load just ends the thread. Its 20 rounds are then missing from the count, which
      // fails the check at the end.
      if (!e) return;
      for (int i = 0; i < 20; ++i) {
        MemoryByteSource a(png), b(pdf);
        if (e.engine->Identify("a.png", a)[0].id == "fmt/11" && e.engine->Identify("b.pdf", b)[0].id == "fmt/18") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads with 20 rounds each, where a round counts only if both files are recognised.
  EXPECT_EQ(good.load(), 80);
}

TEST(IdentifyEngine, BundledBlobIsTheSignatureFiles) {
  const char* d = std::getenv("SORRELBY_PRONOM_DIR");
  EngineResult fromXml = Engine::LoadFrom(d ? d : "/work/shared/pronom");
  ASSERT_TRUE(fromXml) << fromXml.error;
  // Comparing the two encodings compares every field they carry in one step. It fails when the
  // bundled blob was built from other signature files than those in the folder.
  EXPECT_EQ(EncodeSignatureSet(fromXml.engine->Signatures()), EncodeSignatureSet(engine().Signatures()));

  // A damaged blob is refused, never trusted.
  std::string blob(bundled::SignatureBlob());
  // Every proper prefix tried must be refused with a reason, from the empty blob to one that lacks
  // only its last byte.
  for (size_t cut : {size_t{0}, size_t{7}, size_t{100}, blob.size() / 2, blob.size() - 1}) {
    SignatureSet set;
    EXPECT_NE(DecodeSignatureSet(std::string_view(blob).substr(0, cut), &set), "") << cut;
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    std::string bad = blob;
    // The first 8 bytes are left as they are, so the damage falls on what follows them; up to four
    // bytes change, as two picks may hit the same place or write the same value.
    for (int k = 0; k < 4; ++k) bad[8 + rng() % (bad.size() - 8)] = static_cast<char>(rng());
    SignatureSet set;
    DecodeSignatureSet(bad, &set);  // must not crash; may or may not notice
  }
}

TEST(IdentifyEngine, LoadFromFolder) {
  const char* d = std::getenv("SORRELBY_PRONOM_DIR");
  EngineResult e = Engine::LoadFrom(d ? d : "/work/shared/pronom");
  ASSERT_TRUE(e) << e.error;
  // The details have to read the same whether the set came from the folder or from the bundled
  // blob.
  EXPECT_EQ(e.engine->SignatureDetails(), engine().SignatureDetails());
  // A folder that does not exist must come back as a false result with a reason.
  EngineResult missing = Engine::LoadFrom("/nonexistent-sorrelby-folder");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error, "");
  // The first text is not well-formed XML, so loading ends at the signature file and the empty
  // texts after it do not matter.
  EngineResult broken = Engine::LoadFromTexts("<not xml", "", "");
  EXPECT_FALSE(broken);
}

}  // namespace
}  // namespace sorrelby::identify
