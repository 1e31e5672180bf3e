/*
 * Checks a bag folder against its own manifests and turns the outcome into a job result.
 * ValidateBag() first reads the declaration and the other tag files, then walks the payload, then
 * compares the manifests with what is on disk, which yields one list of checks per path.
 * digestAll() reads those files on several threads, and the digests are compared last. Findings
 * gather in one list of problems instead of ending the run, so a single run reports all it can
 * find. BagValidate() makes that list a summary or an error.
 */
#include "verify/bag_validate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "packaging/bagit.h"
#include "reports/readable_size.h"
#include "store/read_closers.h"
#include "verify/bag_open.h"
#include "verify/bag_validate_tags.h"
#include "verify/fixity.h"
#include "verify/fixity_digest.h"

namespace sorrelby::jobs {
namespace {

namespace fs = std::filesystem;

// The message names this many problems; the count covers them all.
constexpr size_t kNamedProblems = 100;
// Tag files are read whole; anything larger is not a tag file this validator can read.
constexpr int64_t kMaxTagFile = int64_t{1} << 30;

// One expected checksum for a file. A file has one of these for each manifest line that covers it
// with a supported algorithm.
struct Want {
  // The name handed to the digest reader. It is never empty here, since manifests with an
  // unsupported algorithm add no wants.
  std::string label;     // "SHA256"
  std::string algorithm;  // "sha256", as the bag names it
  std::string checksum;  // as listed
  std::string manifest;  // the file that lists it
};

// One file to read, with every checksum any manifest gives for it.
struct Check {
  // Only used for the progress total; the comparison rests on the digests alone.
  int64_t size = 0;
  std::vector<Want> wants;
};

// The bag folder, open for the files below it to be opened relative to it.
class BagFolder {
 public:
  // May fail and leave -1, so Fd() has to be tested before use. The object must outlive the worker
  // threads, which open files relative to this descriptor.
  explicit BagFolder(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~BagFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  BagFolder(const BagFolder&) = delete;
  BagFolder& operator=(const BagFolder&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Errors carry no file name; the callers put it in front.
Result<std::string> readTagFile(int bagFd, const std::string& rel) {
  Result<ReadCloserPtr> in = OpenInBag(bagFd, rel);
  if (!in) return in.err;
  struct stat st {};
  // Tested on the open descriptor and before ReadAll(), so an oversized file is never loaded into
  // memory.
  if (::fstat(in.value->Fd(), &st) == 0 && st.st_size > kMaxTagFile)
    return Error("too large for a tag file");
  Result<std::string> text = ReadAll(*in.value);
  in.value->Close();
  return text;
}

// Ignores case, as manifests may write "AB12" where the digest is "ab12". A checksum of another
// length never matches, so a shortened one is not accepted.
bool sameHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string joined(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : sep) + s;
  return out;
}

// The payload files below data/ (relative to the bag) with their sizes. Links are not
// followed (they could lead anywhere, and be changed after this walk); every entry but a
// folder or a regular file is a problem.
std::map<std::string, int64_t> walkPayload(const fs::path& bag, std::vector<std::string>& problems) {
  std::map<std::string, int64_t> files;
  std::error_code ec;
  // By default the iterator does not descend into linked folders; such a link turns up as an entry
  // and is reported below.
  auto it = fs::recursive_directory_iterator(bag / "data", ec);
  if (ec) {
    problems.push_back("data: cannot list: " + ec.message());
    return files;
  }
  for (; it != fs::end(it); it.increment(ec)) {
    if (ec) {
      problems.push_back("data: cannot list: " + ec.message());
      break;
    }
    // Relative to the bag, as in "data/sub/a.txt", which is the form manifest paths have. The map
    // is keyed by this form; `shown` is only for messages.
    std::string rel = it->path().lexically_relative(bag).string();
    std::string shown = manifestPath(rel);
    fs::file_status ls = it->symlink_status(ec);
    // Folders are descended into but not recorded, so an empty one neither counts nor causes a
    // problem.
    if (fs::is_directory(ls)) continue;
    if (fs::is_regular_file(ls)) {
      files[rel] = static_cast<int64_t>(it->file_size(ec));
      continue;
    }
    problems.push_back(shown + ": " + (fs::is_symlink(ls) ? kLinkNotFollowed : "not a regular file"));
  }
  return files;
}

// fetch.txt lines are "URL LENGTH FILEPATH"; the paths named are returned.
std::set<std::string> reportFetch(const std::string& text, std::vector<std::string>& problems) {
  // Each line that is not blank adds one problem, malformed or not, so a bag that still has files
  // to fetch is never valid. The returned paths keep the same files from being reported again as
  // missing.
  std::set<std::string> paths;
  std::vector<std::string> lines = TagLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Blank lines are skipped but still counted, so the numbers in messages match the file.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string where = "fetch.txt line " + std::to_string(i + 1) + ": ";
    // a is the end of the URL, b the end of the length and c the start of the path; once one is
    // npos, so are those after it. "u 12 data/a b.txt" gives 1, 4 and 5, and the path keeps its
    // space. "u 12" gives no b and is reported as malformed.
    size_t a = line.find_first_of(" \t");
    size_t b = a == std::string::npos ? a : line.find_first_of(" \t", line.find_first_not_of(" \t", a));
    size_t c = b == std::string::npos ? b : line.find_first_not_of(" \t", b);
    if (c == std::string::npos) {
      problems.push_back(where + "not a \"URL LENGTH FILEPATH\" line");
      continue;
    }
    std::string file = DecodeManifestPath(line.substr(c));
    // Normalised so that it can be compared with the manifests' paths. A path that cannot be is
    // still reported, just not returned.
    if (auto p = NormaliseBagPath(file)) paths.insert(*p);
    problems.push_back(where + manifestPath(file) + " is to be fetched from " + line.substr(0, a) +
                       ": fetching files is not supported");
  }
  return paths;
}

// Reads every file once for all its checksums, on worker threads. One result per check, in
// order; stops early (leaving the rest unread) once the job is cancelled.
std::vector<Result<std::vector<std::string>>> digestAll(
    int bagFd, const std::vector<std::pair<std::string, Check*>>& checks,
    JobProgress& progress) {
  // Sized up front: each worker writes only to the slots whose index it has drawn, so no lock is
  // needed.
  std::vector<Result<std::vector<std::string>>> results(checks.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    DigestReader reader;
    // fetch_add() hands out each index once, so a thread that gets small files simply takes more
    // of them.
    for (size_t i = next.fetch_add(1); i < checks.size(); i = next.fetch_add(1)) {
      // The remaining slots keep their default value, which says nothing about the files. The
      // caller must test for cancellation before it looks at the results.
      if (progress.Cancelled()) return;
      // Each algorithm is computed once per file even when several manifests ask for it. Wants of
      // SHA256, MD5, SHA256 give two labels, and the two digests s and m are then spread back as
      // s, m, s.
      std::vector<std::string> labels;
      for (const Want& w : checks[i].second->wants)
        if (std::find(labels.begin(), labels.end(), w.label) == labels.end())
          labels.push_back(w.label);
      Result<ReadCloserPtr> in = OpenInBag(bagFd, checks[i].first);
      if (!in) {
        // An unreadable file fails only its own check; the worker goes on with the next.
        results[i] = in.err;
      } else {
        results[i] = reader.Digest(*in.value, labels, &progress);
        in.value->Close();
        if (results[i]) {
          // Back in want order, so the caller can compare one to one.
          std::vector<std::string> byWant;
          for (const Want& w : checks[i].second->wants)
            byWant.push_back(results[i].value[std::find(labels.begin(), labels.end(), w.label) -
                                              labels.begin()]);
          results[i].value = std::move(byWant);
        }
      }
      progress.AddItemsDone();
    }
  };
  // hardware_concurrency() may return 0 when the number is not known.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  size_t workers = std::min<size_t>({cores, checks.size(), 8});
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too: three checks on a machine with many cores
  // take two extra threads. With no checks none is started, and work() returns at once.
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  // The threads use local variables of this function by reference, so all must have ended before
  // it returns.
  for (auto& t : threads) t.join();
  return results;
}

}  // namespace

// An error means that the folder could not be taken as a bag at all, or that the job was
// cancelled. Everything wrong with the bag itself goes into the verdict's problems, which the
// caller has to look at.
Result<BagVerdict> ValidateBag(const std::string& path, JobProgress& progress) {
  if (path.empty()) return Error("no bag folder given");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error(path + ": " + ErrnoText(errno));
  if (!S_ISDIR(st.st_mode)) return Error(path + " is not a folder");
  const fs::path bag(path);
  BagFolder folder(path);
  if (folder.Fd() < 0) return Error(path + ": " + ErrnoText(errno));
  // A bagit.txt that is a link or no file is a problem of the bag, reported below.
  if (::fstatat(folder.Fd(), "bagit.txt", &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Error(path + " is not a bag: it has no bagit.txt");
  std::error_code ec;
  const int bagFd = folder.Fd();

  BagVerdict v;
  std::vector<std::string>& problems = v.problems;
  progress.SetActivity("reading the tag files");
  if (auto text = readTagFile(bagFd, "bagit.txt")) {
    CheckDeclaration(text.value, problems);
  } else {
    problems.push_back("bagit.txt: " + text.err.text());
  }

  std::vector<std::string> payloadManifests, tagManifests;
  bool hasFetch = false, hasInfo = false;
  for (auto it = fs::directory_iterator(bag, ec); !ec && it != fs::end(it); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Links and other non-files among the tag files are not skipped: reading them fails.
    if (fs::is_directory(it->symlink_status(ec))) continue;
    // The second argument selects between payload manifests (false) and tag manifests (true).
    if (ManifestAlgorithm(name, false)) payloadManifests.push_back(name);
    if (ManifestAlgorithm(name, true)) tagManifests.push_back(name);
    hasFetch = hasFetch || name == "fetch.txt";
    hasInfo = hasInfo || name == "bag-info.txt";
  }
  if (ec) problems.push_back("cannot list the bag folder: " + ec.message());
  // Directory order is not defined; sorting keeps the messages the same from run to run.
  std::sort(payloadManifests.begin(), payloadManifests.end());
  std::sort(tagManifests.begin(), tagManifests.end());

  std::map<std::string, int64_t> disk;
  // symlink_status() does not follow links, so a `data` that is a link to a folder counts as no
  // payload folder.
  if (fs::is_directory(fs::symlink_status(bag / "data", ec))) {
    disk = walkPayload(bag, problems);
  } else {
    problems.push_back("no payload folder data/");
  }
  v.payloadFiles = static_cast<int64_t>(disk.size());
  for (const auto& [p, size] : disk) v.payloadBytes += size;

  std::set<std::string> fetched;
  if (hasFetch) {
    if (auto text = readTagFile(bagFd, "fetch.txt")) {
      fetched = reportFetch(text.value, problems);
    } else {
      problems.push_back("fetch.txt: " + text.err.text());
    }
  }

  if (hasInfo) {
    if (auto text = readTagFile(bagFd, "bag-info.txt")) {
      std::vector<std::string> oxums;
      for (const TagField& f : ParseTagFile("bag-info.txt", text.value, problems))
        if (f.label == "Payload-Oxum") oxums.push_back(f.value);
      // A repeated Payload-Oxum is a problem in itself, and the first value is still checked. A
      // bag without one is not faulted.
      if (oxums.size() > 1) problems.push_back("bag-info.txt: Payload-Oxum is given more than once");
      if (!oxums.empty()) CheckOxum(oxums[0], v.payloadBytes, v.payloadFiles, problems);
    } else {
      problems.push_back("bag-info.txt: " + text.err.text());
    }
  }

  // Path -> the manifests that list it but find it missing / that do not list it.
  std::map<std::string, std::vector<std::string>> missingIn, unlistedIn;
  std::map<std::string, Check> checks;
  if (payloadManifests.empty()) problems.push_back("no payload manifest (manifest-ALGORITHM.txt)");
  // Set by payload manifests alone: supported tag manifests cannot make up for a payload that
  // nothing checks.
  bool checkable = false;
  for (bool tag : {false, true}) {
    for (const std::string& name : tag ? tagManifests : payloadManifests) {
      std::string algorithm = *ManifestAlgorithm(name, tag);
      std::string label = BagAlgorithmLabel(algorithm);
      if (label.empty()) {
        // A note, not a problem. The manifest is still read below, so missing and unlisted files
        // are found even though its checksums cannot be compared.
        v.notes.push_back(name + " not checked: " + algorithm + " is not a supported algorithm");
      } else {
        v.manifests.push_back(name);
        checkable = checkable || !tag;
      }
      Result<std::string> text = readTagFile(bagFd, name);
      if (!text) {
        problems.push_back(name + ": " + text.err.text());
        continue;
      }
      std::set<std::string> listed;
      for (ManifestEntry& e : ParseManifest(name, text.value, problems)) {
        bool payload = e.path.rfind("data/", 0) == 0;
        if (!tag && !payload) {
          problems.push_back(name + " line " + std::to_string(e.line) + ": " +
                             manifestPath(e.path) + " is not in the payload folder data/");
          continue;
        }
        listed.insert(e.path);
        int64_t size = 0;
        if (auto d = disk.find(e.path); d != disk.end()) {
          size = d->second;
        } else if (payload) {
          // Files named in fetch.txt already have a problem of their own.
          if (!fetched.count(e.path)) missingIn[e.path].push_back(name);
          continue;
        } else {
          // A tag file: it must be a regular file, not a link, inside the bag.
          struct stat ls {};
          if (::fstatat(bagFd, e.path.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) {
            missingIn[e.path].push_back(name);
            continue;
          }
          if (!S_ISREG(ls.st_mode)) {
            problems.push_back(manifestPath(e.path) + ": " +
                               (S_ISLNK(ls.st_mode) ? kLinkNotFollowed : "not a regular file"));
            continue;
          }
          size = ls.st_size;
        }
        // From here on the entry is only needed for its checksum.
        if (label.empty()) continue;
        // Entries for one path from different manifests meet in the same Check, so the file is
        // read once.
        Check& c = checks[e.path];
        c.size = size;
        c.wants.push_back({label, algorithm, std::move(e.checksum), name});
      }
      // Every payload manifest has to list the whole payload, so each is compared on its own. Tag
      // manifests have no such duty.
      if (!tag) {
        for (const auto& [p, size] : disk)
          if (!listed.count(p)) unlistedIn[p].push_back(name);
      }
    }
  }
  // When there is no payload manifest at all, that has been reported already.
  if (!payloadManifests.empty() && !checkable)
    problems.push_back("no payload manifest uses an algorithm this system can check");
  for (const auto& [p, names] : missingIn)
    problems.push_back(manifestPath(p) + ": listed in " + joined(names, ", ") + " but missing");
  for (const auto& [p, names] : unlistedIn)
    problems.push_back(manifestPath(p) + ": not listed in " + joined(names, ", "));

  // Points into the nodes of `checks`, so that map must stay as it is until the digests have been
  // compared. Its key order also sets the order of the messages.
  std::vector<std::pair<std::string, Check*>> order;
  int64_t bytes = 0;
  for (auto& [p, c] : checks) {
    order.emplace_back(p, &c);
    bytes += c.size;
  }
  progress.SetItemsTotal(static_cast<int64_t>(order.size()));
  progress.SetBytesTotal(bytes);
  progress.SetActivity("checking checksums");
  auto digests = digestAll(bagFd, order, progress);
  // Has to come before the loop: after a cancel some slots were never filled, and their files
  // would be judged on nothing.
  if (progress.Cancelled()) return CancelledError();
  for (size_t i = 0; i < order.size(); ++i) {
    std::string shown = manifestPath(order[i].first);
    if (!digests[i]) {
      problems.push_back(shown + ": cannot read: " + digests[i].err.text());
      continue;
    }
    const std::vector<Want>& wants = order[i].second->wants;
    for (size_t w = 0; w < wants.size(); ++w) {
      // Digests are in the order of the wants, so one index serves both.
      if (!sameHex(wants[w].checksum, digests[i].value[w]))
        problems.push_back(shown + ": " + wants[w].algorithm + " checksum does not match " +
                           wants[w].manifest);
    }
  }
  return v;
}

// A bag with problems ends the job with an error that lists them. The notes on unchecked manifests
// appear only in the summary of a valid bag.
Error BagValidate(const std::string& path, JobProgress& progress) {
  Result<BagVerdict> v = ValidateBag(path, progress);
  if (!v) return v.err;
  const std::vector<std::string>& problems = v.value.problems;
  if (problems.empty()) {
    std::string summary = "valid bag: " + GroupedCount(v.value.payloadFiles) +
                          (v.value.payloadFiles == 1 ? " payload file, " : " payload files, ") +
                          ReadableSize(v.value.payloadBytes) + "; checked " +
                          joined(v.value.manifests, ", ");
    for (const std::string& n : v.value.notes) summary += "; " + n;
    progress.SetSummary(summary);
    return Error();
  }
  std::string text = GroupedCount(static_cast<int64_t>(problems.size())) +
                     (problems.size() == 1 ? " problem: " : " problems: ");
  // With 103 problems the text opens with the full count, names the first 100 and ends in "; and 3
  // more".
  for (size_t i = 0; i < problems.size() && i < kNamedProblems; ++i)
    text += (i > 0 ? "; " : "") + problems[i];
  if (problems.size() > kNamedProblems)
    text += "; and " + GroupedCount(static_cast<int64_t>(problems.size() - kNamedProblems)) + " more";
  return Error(text);
}

}  // namespace sorrelby::jobs
