/*
 * Reads the text of a bag's tag files and manifests and checks what can be judged from strings
 * alone, so no file is opened here. TagLines splits the text for both parsers. ParseTagFile turns
 * lines into labelled fields, which CheckDeclaration then judges; ParseManifest passes each path
 * through DecodeManifestPath and then NormaliseBagPath before it accepts an entry. Problems are
 * added to the caller's list and parsing goes on with the next line. The last two functions link
 * manifest file names to checksum algorithms.
 */
#include "verify/bag_validate_tags.h"

#include <cctype>
#include <set>

#include "packaging/bagit.h"

namespace sorrelby::jobs {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An empty string is not a number, so values such as "1." and ".3" fail in the callers without a
// test of their own.
bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // byte above 127 can be in a plain char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string at(std::string_view file, size_t line) {
  return std::string(file) + " line " + std::to_string(line) + ": ";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Accepts LF, CR and CRLF as line ends, even mixed in one text. Empty lines are kept so that an
// index plus one is the line number used in messages: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> TagLines(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Steps over the LF of a CRLF pair, which would otherwise count as an extra empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Keeps a last line that has no line end. A text that does end in one gets no empty line added.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

void CheckDeclaration(std::string_view text, std::vector<std::string>& problems) {
  const std::string file = "bagit.txt";
  if (text.substr(0, kBom.size()) == kBom)
    problems.push_back(file + ": must not begin with a byte-order mark");
  // TagLines drops the mark reported above, so the first label is still recognised and the mark
  // costs one problem, not two.
  std::vector<TagField> fields = ParseTagFile(file, text, problems);
  const TagField* version = nullptr;
  const TagField* encoding = nullptr;
  // The first field of each label counts and later repeats are ignored. The pointers stay valid
  // because the list is not changed after this.
  for (const TagField& f : fields) {
    if (f.label == "BagIt-Version" && !version) version = &f;
    if (f.label == "Tag-File-Character-Encoding" && !encoding) encoding = &f;
  }
  if (!version) {
    problems.push_back(file + ": no BagIt-Version line");
  } else {
    size_t dot = version->value.find('.');
    std::string_view v = version->value;
    bool numeric = dot != std::string::npos && digits(v.substr(0, dot)) && digits(v.substr(dot + 1));
    int major = numeric ? std::stoi(std::string(v.substr(0, dot))) : -1;
    // Four digits keep the number within int and are enough for the comparison with 97. Version
    // 0.97 gives 97 and is accepted, while 0.96 is not supported.
    int minor = numeric ? std::stoi(std::string(v.substr(dot + 1, 4))) : -1;
    if (!numeric) {
      problems.push_back(file + ": BagIt-Version " + version->value + " is not MAJOR.MINOR");
    } else if (!(major == 1 || (major == 0 && minor >= 97))) {
      problems.push_back(file + ": BagIt-Version " + version->value + " is not supported");
    }
  }
  if (!encoding) {
    problems.push_back(file + ": no Tag-File-Character-Encoding line");
  } else if (lower(encoding->value) != "utf-8") {
    problems.push_back(file + ": Tag-File-Character-Encoding " + encoding->value +
                       " is not supported (only UTF-8)");
  }
}

std::vector<TagField> ParseTagFile(std::string_view fileName, std::string_view text,
                                   std::vector<std::string>& problems) {
  std::vector<TagField> fields;
  std::vector<std::string> lines = TagLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (trim(line).empty()) continue;
    // An indented line continues the value before it, joined by one space: "Label: one" followed
    // by "   two" gives "one two". With no field before it, it is parsed as a line of its own.
    if (blank(line.front()) && !fields.empty()) {
      fields.back().value += " ";
      fields.back().value += trim(line);
      continue;
    }
    // Only the first colon separates, so a value may contain more: "Time: 10:30" gives the value
    // "10:30".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)).empty()) {
      problems.push_back(at(fileName, i + 1) + "not a \"Label: value\" line");
      continue;
    }
    fields.push_back({std::string(trim(line.substr(0, colon))),
                      std::string(trim(line.substr(colon + 1)))});
  }
  return fields;
}

void CheckOxum(std::string_view value, long long octets, long long files,
               std::vector<std::string>& problems) {
  // Each side may have up to 19 digits. The largest such number is just under 10^19 and fits in 64
  // unsigned bits, so the conversions below cannot overflow; longer values are reported as
  // malformed.
  size_t dot = value.find('.');
  if (dot == std::string_view::npos || !digits(value.substr(0, dot)) ||
      !digits(value.substr(dot + 1)) || dot > 19 || value.size() - dot - 1 > 19) {
    problems.push_back("bag-info.txt: Payload-Oxum " + std::string(value) +
                       " is not OCTETS.FILES");
    return;
  }
  std::string found = std::to_string(octets) + "." + std::to_string(files);
  // Compare as numbers: leading zeros are allowed.
  if (std::stoull(std::string(value.substr(0, dot))) != static_cast<unsigned long long>(octets) ||
      std::stoull(std::string(value.substr(dot + 1))) != static_cast<unsigned long long>(files)) {
    problems.push_back("bag-info.txt: Payload-Oxum " + std::string(value) +
                       " does not match the payload (" + std::to_string(octets) + " bytes in " +
                       std::to_string(files) + (files == 1 ? " file)" : " files)"));
  }
}

std::string DecodeManifestPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Needs two more characters after the percent sign; a shorter rest is copied as it stands.
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hexValue(path[i + 1]), lo = hexValue(path[i + 2]);
      int v = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
      // Other escapes stay literal, so "%2E%2E" does not become "..". The text is read once and
      // decoded characters are not looked at again: "%250A" gives "%0A", not a line feed.
      if (v == '\n' || v == '\r' || v == '%') {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

std::optional<std::string> NormaliseBagPath(std::string_view path) {
  // A NUL byte is refused because C file functions would end the name there and so open a
  // different path from the one checked.
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Start may equal the length, which gives one empty last part for a path ending in a slash; it
  // is dropped like the empty parts of "a//b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part == "..") {
      // Nothing is left to take back, so the path would climb out of the bag. "data/../x" is fine
      // and gives "x", while "data/../../x" ends here.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::vector<ManifestEntry> ParseManifest(std::string_view fileName, std::string_view text,
                                         std::vector<std::string>& problems) {
  std::vector<ManifestEntry> entries;
  // Holds normalised paths, so "data/a.txt" and "./data//a.txt" count as the same file. The first
  // entry is kept and the repeat is reported.
  std::set<std::string> seen;
  std::vector<std::string> lines = TagLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    // The checksum runs to the first blank and the path starts after the whole run of blanks.
    // Blanks at the end of the line stay part of the path, since a file name may end in one.
    size_t sep = 0;
    while (sep < line.size() && !blank(line[sep])) ++sep;
    size_t start = sep;
    while (start < line.size() && blank(line[start])) ++start;
    if (start >= line.size()) {
      problems.push_back(at(fileName, i + 1) + "not a \"checksum path\" line");
      continue;
    }
    std::string_view raw = line.substr(start);
    // Tools in the manner of md5sum mark binary reads with a leading "*".
    while (!raw.empty() && raw.front() == '*') raw.remove_prefix(1);
    // Decoding comes before normalising, so the path that is checked is the one put into the
    // entry.
    std::string decoded = DecodeManifestPath(raw);
    std::optional<std::string> path = NormaliseBagPath(decoded);
    if (!path) {
      problems.push_back(at(fileName, i + 1) + std::string(raw) +
                         " is not a path inside the bag; not followed");
      continue;
    }
    if (!seen.insert(*path).second) {
      problems.push_back(at(fileName, i + 1) + manifestPath(*path) + " is listed twice");
      continue;
    }
    entries.push_back({i + 1, std::string(line.substr(0, sep)), std::move(*path)});
  }
  return entries;
}

std::optional<std::string> ManifestAlgorithm(std::string_view fileName, bool tag) {
  std::string_view prefix = tag ? "tagmanifest-" : "manifest-";
  std::string_view suffix = ".txt";
  // The "<=" asks for at least one character between prefix and suffix, so "manifest-.txt" names
  // no algorithm.
  if (fileName.size() <= prefix.size() + suffix.size() ||
      fileName.substr(0, prefix.size()) != prefix ||
      fileName.substr(fileName.size() - suffix.size()) != suffix)
    return std::nullopt;
  return std::string(fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size()));
}

std::string BagAlgorithmLabel(std::string_view algorithm) {
  // Compares whole file names, since a label may be spelled differently from the algorithm part of
  // its manifest's name. The result is empty when no label fits.
  std::string want = "manifest-" + lower(algorithm) + ".txt";
  for (const std::string& label : bagalgos)
    if (manifestName(label) == want) return label;
  return {};
}

}  // namespace sorrelby::jobs
