// Bag validation through the real server. The bags are made here by a small Python script
// (hashlib for the checksums, so nothing is shared with the server's code) and then damaged
// case by case; each verdict is the one bagit-python's --validate gives for the same bag.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "testing/server_process.h"

namespace sorrelby {
namespace {

namespace fs = std::filesystem;
using testing::ServerProcess;
using testing::TempDir;

// Takes four arguments: the bag folder, a comma list of algorithms, the word "tags" to ask for tag
// manifests, and a JSON object of payload names and texts. Payload manifests put two spaces after
// the checksum and tag manifests one, so both spacings get parsed. The tag manifests come last
// because they hash the finished payload manifests. In enc the percent sign is escaped first; done
// later, it would turn a fresh %0A into %250A.
constexpr const char* kMakeBag = R"(import sys, os, json, hashlib
bag, algs, tags, files = sys.argv[1], sys.argv[2].split(','), sys.argv[3] == 'tags', json.loads(sys.argv[4])
def enc(p): return p.replace('%', '%25').replace('\r', '%0D').replace('\n', '%0A')
def put(name, data):
    with open(os.path.join(bag, name), 'wb') as f: f.write(data)
os.makedirs(os.path.join(bag, 'data'))
total = 0
for name, text in files.items():
    os.makedirs(os.path.dirname(os.path.join(bag, 'data', name)), exist_ok=True)
    put('data/' + name, text.encode()); total += len(text.encode())
put('bagit.txt', b'BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n')
put('bag-info.txt', ('Source-Organization: Test\nPayload-Oxum: %d.%d\n' % (total, len(files))).encode())
for a in algs:
    put('manifest-%s.txt' % a, ''.join('%s  %s\n' % (hashlib.new(a, t.encode()).hexdigest(), enc('data/' + n))
                                         for n, t in sorted(files.items())).encode())
for a in algs if tags else []:
    put('tagmanifest-%s.txt' % a, ''.join('%s %s\n' % (hashlib.new(a, open(os.path.join(bag, t), 'rb').read()).hexdigest(), t)
                                           for t in ['bagit.txt', 'bag-info.txt'] + ['manifest-%s.txt' % x for x in algs]).encode())
)";

// Binary mode keeps the bytes as they are, so a helper can change one part of a tag file and write
// the rest back unchanged.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file, or creates it when there is none, as for an extra payload file. The
// stream is a temporary, so it is flushed and closed when the statement ends, before the server
// gets to read the bag.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Changes the first match only, and returns the text as it came when there is no match. For json()
// this means that a name may hold at most one line feed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A JSON object of name -> text, for the script (names and texts here need no escaping
// beyond the line feed).
std::string json(const std::vector<std::pair<std::string, std::string>>& files) {
  // The opening brace makes the length 1, so a longer string means that an entry is already there
  // and a comma is due. Two files give {"a.txt":"alpha","b.txt":"bravo"}.
  std::string out = "{";
  for (const auto& [n, t] : files)
    out += (out.size() > 1 ? "," : "") + ("\"" + replaced(n, "\n", "\\n") + "\":\"" + t + "\"");
  return out + "}";
}

// Quotes one argument for the shell. Nothing is special between single quotes, so the double
// quotes and the \n escapes of the JSON reach Python untouched. A single quote in the text closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One bag to build, the harm done to it and the outcome to look for.
struct BagCase {
  // Also names the bag's folder, so it must be unique among the cases and hold no slash: the
  // script fails on a bag whose data folder exists already.
  const char* name;
  std::string algorithms;  // "sha256" or "sha256,md5"
  bool tagManifests;
  std::vector<std::pair<std::string, std::string>> files;
  // Runs after the script has built a sound bag and before the job starts. Null leaves the bag as
  // built.
  std::function<void(const fs::path& bag)> damage;
  bool valid;            // bagit-python's verdict
  std::string expected;  // in the summary (valid) or the failure message (invalid)
};

// The texts have 5, 5 and 7 bytes, so a bag of these files has the Payload-Oxum 17.3 and three
// lines in each payload manifest. Cases below rely on both numbers, so a change here must be
// carried over to them.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a.txt", "alpha"}, {"b.txt", "bravo"}, {"sub/c.txt", "charlie"}};

// One server process judges all the bags, one after the other. Each case has its own folder, so
// the damage done in one cannot reach the next.
TEST(BagValidateGrpcTest, VerdictsAgreeWithAnIndependentValidator) {
  std::string err;
  auto sp = ServerProcess::Start({}, &err);
  ASSERT_NE(sp, nullptr) << err;
  TempDir dir;
  std::string script = dir.Write("make_bag.py", kMakeBag);
  dir.Write("secret.txt", "alpha");  // outside every bag

  // The expected text is searched for as a substring. Where it begins with a count such as "1
  // problem:", it also shows that the damage gave no second report; where it spans two problems,
  // it fixes their order too.
  const std::vector<BagCase> cases = {
      {"md5", "md5", true, kFiles, nullptr, true, "checked manifest-md5.txt, tagmanifest-md5.txt"},
      {"sha1", "sha1", true, kFiles, nullptr, true, "checked manifest-sha1.txt"},
      {"sha256", "sha256", true, kFiles, nullptr, true, "3 payload files, 17 B; checked"},
      {"sha512", "sha512", true, kFiles, nullptr, true, "checked manifest-sha512.txt"},
      {"two algorithms", "sha256,md5", true, kFiles, nullptr, true,
       "checked manifest-md5.txt, manifest-sha256.txt, tagmanifest-md5.txt"},
      {"spaces and non-ASCII", "sha256", true,
       {{"my file.txt", "x"}, {"Zürich  ünïcode/ファイル.txt", "y"}, {" lead", "z"}}, nullptr, true,
       "3 payload files"},
      {"changed payload byte", "sha256,md5", true, kFiles,
       [](const fs::path& b) { spit(b / "data/b.txt", "bravO"); }, false,
       "2 problems: data/b.txt: md5 checksum does not match manifest-md5.txt; data/b.txt: sha256"},
      {"missing file", "sha256", true, kFiles,
       [](const fs::path& b) { fs::remove(b / "data/sub/c.txt"); }, false,
       "data/sub/c.txt: listed in manifest-sha256.txt but missing"},
      {"extra file", "sha256", false, kFiles,
       [](const fs::path& b) { spit(b / "data/sub/extra.txt", "x"); }, false,
       "data/sub/extra.txt: not listed in manifest-sha256.txt"},
      {"wrong Oxum", "sha256", false, kFiles,
       [](const fs::path& b) {
         // This bag is built without tag manifests. With them, the edited bag-info.txt would fail
         // its checksum as well and there would be two problems instead of one.
         spit(b / "bag-info.txt", replaced(slurp(b / "bag-info.txt"), "17.3", "18.3"));
       },
       false, "1 problem: bag-info.txt: Payload-Oxum 18.3 does not match the payload (17 bytes in 3 files)"},
      {"broken tag manifest", "sha256", true, kFiles,
       [](const fs::path& b) {
         std::string t = slurp(b / "tagmanifest-sha256.txt");
         // Finds the space before the file name. A sha256 checksum is 64 hex digits and this
         // manifest has a single space after it, so the checksum starts exactly 64 characters
         // before that space. Overwriting it with as many zeros keeps the line well formed, so
         // that only the comparison fails.
         size_t line = t.find(" bag-info.txt");
         t.replace(line - 64, 64, std::string(64, '0'));
         spit(b / "tagmanifest-sha256.txt", t);
       },
       false, "1 problem: bag-info.txt: sha256 checksum does not match tagmanifest-sha256.txt"},
      {"path outside the bag", "sha256", false, kFiles,
       [](const fs::path& b) {
         std::ofstream(b / "manifest-sha256.txt", std::ios::app)
             << std::string(64, '0') << "  data/../../secret.txt\n"
             << std::string(64, '0') << "  /etc/hostname\n";
       },
       false,
       "2 problems: manifest-sha256.txt line 4: data/../../secret.txt is not a path inside the "
       "bag; not followed; manifest-sha256.txt line 5: /etc/hostname is not a path"},
      {"fetch.txt", "sha256", false, kFiles,
       [](const fs::path& b) {
         spit(b / "fetch.txt", "https://example.org/r.txt 5 data/remote.txt\n");
         // The file to be fetched is listed in the manifest but absent from the payload. The
         // single problem expected shows that it is not reported a second time as missing.
         std::ofstream(b / "manifest-sha256.txt", std::ios::app)
             << std::string(64, '0') << "  data/remote.txt\n";
       },
       false,
       "1 problem: fetch.txt line 1: data/remote.txt is to be fetched from "
       "https://example.org/r.txt: fetching files is not supported"},
      // Tag files and payload files are read only as regular files, never through a link.
      {"tag files that are links or pipes", "sha256", true, kFiles,
       [](const fs::path& b) {
         // The link target exists and can be read, so code that followed the link would get its
         // text, not an open error. The case thus tells a refused link from a broken one.
         fs::path secret = b.parent_path() / "secret.txt";
         fs::remove(b / "bagit.txt");
         fs::create_symlink(secret, b / "bagit.txt");
         fs::remove(b / "manifest-sha256.txt");
         fs::create_symlink(secret, b / "manifest-sha256.txt");
         fs::remove(b / "bag-info.txt");
         // Opening a pipe for reading normally blocks until a writer comes, and none does here, so
         // a plain open would hang the job. On failure the assertion leaves only this lambda, not
         // the test.
         ASSERT_EQ(::mkfifo((b / "bag-info.txt").c_str(), 0600), 0);
       },
       false,
       "bagit.txt: a symbolic link; not followed; bag-info.txt: not a regular file; "
       "manifest-sha256.txt: a symbolic link; not followed"},
      {"payload link inside the bag", "sha256", false, kFiles,
       [](const fs::path& b) {
         // The target lies inside the bag and is a sound payload file, so the link is refused for
         // being a link and not for where it leads.
         fs::remove(b / "data/a.txt");
         fs::create_symlink(b / "data/b.txt", b / "data/a.txt");
       },
       false, "data/a.txt: a symbolic link; not followed"},
      // Valid as RFC 8493 reads the manifest (%25 and %0A decoded); bagit-python decodes only
      // %0A and %0D, so it would not find data/100%.txt and call this bag invalid.
      {"line feed and percent in names", "sha256", true, {{"100%.txt", "p"}, {"two\nlines", "q"}},
       nullptr, true, "2 payload files"},
  };
  for (const BagCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path bag = fs::path(dir.path()) / (std::string("bag ") + c.name);
    // A status of 0 means that the shell found Python and the script ran to its end. Otherwise the
    // test stops here, since a half-built bag would give a misleading verdict.
    ASSERT_EQ(std::system(("python3 " + script + " " + quoted(bag.string()) + " " + c.algorithms +
                           (c.tagManifests ? " tags " : " none ") + quoted(json(c.files)))
                              .c_str()),
              0);
    if (c.damage) c.damage(bag);

    grpc::ClientContext ctx;
    v1::PutJobRequest req;
    req.set_job(v1::JOB_TYPE_BAG_VALIDATE);
    req.set_payload(bag.string());
    v1::PutJobResponse resp;
    // An OK call only means that the job was taken. The verdict comes with the finished job's
    // status, which WaitJob returns.
    ASSERT_TRUE(sp->stub().PutJob(&ctx, req, &resp).ok());
    v1::GetStatusResponse st = sp->WaitJob(resp.status());
    EXPECT_EQ(st.status(), c.valid ? v1::STATUS_TYPE_DONE : v1::STATUS_TYPE_FAILED) << st.message();
    // A valid bag ends as DONE with its text in the summary; an invalid one ends as FAILED with
    // its problems in the message.
    std::string text = c.valid ? st.summary() : st.message();
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }

  // A folder without bagit.txt gets no list of problems but one fixed sentence, so the whole
  // message is compared, path included.
  grpc::ClientContext ctx;
  v1::PutJobRequest req;
  req.set_job(v1::JOB_TYPE_BAG_VALIDATE);
  req.set_payload(dir.Mkdir("not a bag"));
  v1::PutJobResponse resp;
  ASSERT_TRUE(sp->stub().PutJob(&ctx, req, &resp).ok());
  v1::GetStatusResponse st = sp->WaitJob(resp.status());
  EXPECT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(st.message(), req.payload() + " is not a bag: it has no bagit.txt");
}

// Takes a folder through the server's own steps and validates the result: read it in, compute
// checksums, link the records into the output, set the destination, make the bag and commit it.
// Each step waits for the one before, since it builds on the records that one left.
TEST(BagValidateGrpcTest, BagsThatTheBagItJobWritesAreValid) {
  std::string err;
  auto sp = ServerProcess::Start({}, &err);
  ASSERT_NE(sp, nullptr) << err;
  // Starts a job and waits until it has finished. The context is made anew for each call because
  // gRPC does not allow one to be reused. EXPECT is used since ASSERT returns no value and so
  // cannot stand in a lambda that returns one.
  auto call = [&](v1::JobType t, const std::string& payload = "") {
    grpc::ClientContext ctx;
    v1::PutJobRequest req;
    req.set_job(t);
    req.set_payload(payload);
    v1::PutJobResponse resp;
    EXPECT_TRUE(sp->stub().PutJob(&ctx, req, &resp).ok());
    return sp->WaitJob(resp.status());
  };
  TempDir src, out;
  // The names bring a space, non-ASCII letters and a percent sign, and the last file is empty.
  // Together they hold 5 + 5 + 7 + 0 = 17 bytes in 4 files, the figures in the summary checked at
  // the end.
  src.Write("coll/a b.txt", "alpha");
  src.Write("coll/Ünï/ファイル.txt", "bravo");
  src.Write("coll/100%.txt", "charlie");
  src.Write("coll/empty", "");
  {
    grpc::ClientContext ctx;
    v1::PutFilePathRequest req;
    req.set_path(src.path() + "/coll");
    v1::PutFilePathResponse resp;
    ASSERT_TRUE(sp->stub().PutFilePath(&ctx, req, &resp).ok());
    ASSERT_EQ(sp->WaitJob(resp.status()).status(), v1::STATUS_TYPE_DONE);
  }
  ASSERT_EQ(call(v1::JOB_TYPE_SHA256).status(), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(call(v1::JOB_TYPE_MD5).status(), v1::STATUS_TYPE_DONE);
  {
    grpc::ClientContext ctx;
    v1::LinkRecordsRequest req;
    req.set_target(v1::GRAPH_TYPE_OUTPUT);
    req.set_origin(v1::GRAPH_TYPE_INPUT);
    req.set_target_id(-1);
    // Six ids, 3 to 8, for two folders and four files. They are written out as numbers, so adding
    // a file above means widening this range.
    for (int32_t id = 3; id < 9; ++id) req.add_records(id);  // coll and everything below it
    v1::LinkRecordsResponse resp;
    ASSERT_TRUE(sp->stub().LinkRecords(&ctx, req, &resp).ok());
  }
  {
    grpc::ClientContext ctx;
    v1::UpdateFieldRequest req;
    req.set_id(2);
    req.set_overwrite(true);
    req.mutable_field()->set_namespace_("sorrelby");
    req.mutable_field()->set_name("output_location");
    req.mutable_field()->set_value(out.path() + "/bag");
    v1::UpdateFieldResponse resp;
    ASSERT_TRUE(sp->stub().UpdateField(&ctx, req, &resp).ok());
  }
  ASSERT_EQ(call(v1::JOB_TYPE_BAGIT).status(), v1::STATUS_TYPE_DONE);
  auto commit = call(v1::JOB_TYPE_COMMIT);
  ASSERT_EQ(commit.status(), v1::STATUS_TYPE_DONE) << commit.message();
  // The percent sign stands unescaped in the name on disk.
  ASSERT_TRUE(fs::exists(out.path() + "/bag/data/coll/100%.txt"));

  auto st = call(v1::JOB_TYPE_BAG_VALIDATE, out.path() + "/bag");
  EXPECT_EQ(st.status(), v1::STATUS_TYPE_DONE) << st.message();
  // Searching backwards from position 0 can only match at the start, so this tests a prefix.
  // Whatever follows the two payload manifests is left open.
  EXPECT_EQ(st.summary().rfind("valid bag: 4 payload files, 17 B; checked manifest-md5.txt, "
                               "manifest-sha256.txt", 0), 0u) << st.summary();
}

}  // namespace
}  // namespace sorrelby
