/*
 * Checks the declaration, then gathers the payload files under data/, then compares every payload
 * manifest and the Payload-Oxum with them. Validate collects problems and goes on, but returns
 * early when bagit.txt or data/ is missing. The set of payload paths and the octet count from the
 * walk are what the later checks measure against, so the walk has to come first. Files are read
 * whole into memory, digests included.
 */
#pragma once
// Test helper: an independent check of a bag on disk against RFC 8493 section 3. It shares no
// code with the bag writer: checksums are computed with OpenSSL's digests by name.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sorrelby::jobs::bagcheck {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only LF ends a line, and one CR before it is dropped; a CR elsewhere stays in the line. Text
// after the last LF counts as a line unless it is empty.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// An algorithm that cannot be computed gives a text with a space in it. A checksum cut from a
// manifest line never holds a space, so Validate reports such a file as a mismatch.
inline std::string digestFile(const fs::path& p, const std::string& algo) {
  static const std::map<std::string, std::string> names = {
      {"sha512", "SHA512"}, {"sha256", "SHA256"}, {"sha1", "SHA1"},
      {"md5", "MD5"},       {"blake2b512", "BLAKE2B-512"}};
  auto it = names.find(algo);
  if (it == names.end()) return "?unsupported " + algo;
  const EVP_MD* md = EVP_get_digestbyname(it->second.c_str());
  if (md == nullptr) return "?unsupported " + algo;
  std::string data = readFile(p);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  std::string hex;
  // Two hex digits and the closing NUL.
  char b[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", out[i]);
    hex += b;
  }
  return hex;
}

inline std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" needs two characters after it to be decoded; in "a%2" it is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The problems found; empty for a valid bag.
inline std::vector<std::string> Validate(const fs::path& bag) {
  std::vector<std::string> problems;
  auto fail = [&](const std::string& p) { problems.push_back(p); };

  // bagit.txt: exactly the two declaration lines.
  if (!fs::is_regular_file(bag / "bagit.txt")) {
    fail("bagit.txt missing");
    return problems;
  }
  std::vector<std::string> decl = splitLines(readFile(bag / "bagit.txt"));
  if (decl.size() != 2 || decl[0].rfind("BagIt-Version: ", 0) != 0 ||
      decl[1].rfind("Tag-File-Character-Encoding: ", 0) != 0)
    fail("bagit.txt is not the two declaration lines");
  if (!fs::is_directory(bag / "data")) {
    fail("data/ missing");
    return problems;
  }

  // Every payload file, as a path relative to the bag.
  std::set<std::string> payload;
  uintmax_t octets = 0;
  for (const auto& e : fs::recursive_directory_iterator(bag / "data")) {
    if (!e.is_regular_file()) continue;
    // Forward slashes and the "data/" prefix give the same form as manifest paths, which are
    // compared as plain text.
    payload.insert(fs::relative(e.path(), bag).generic_string());
    octets += e.file_size();
  }

  int manifests = 0;
  for (const auto& e : fs::directory_iterator(bag)) {
    std::string name = e.path().filename().string();
    // The prefix must be at position 0, which keeps "tagmanifest-" files out.
    if (name.rfind("manifest-", 0) != 0 || e.path().extension() != ".txt") continue;
    ++manifests;
    // Cuts the 9 characters of "manifest-" and the 4 of ".txt": "manifest-sha256.txt" has 19,
    // which leaves the 6 of "sha256".
    std::string algo = name.substr(9, name.size() - 9 - 4);
    std::set<std::string> listed;
    for (const std::string& line : splitLines(readFile(e.path()))) {
      size_t sp = line.find_first_of(" \t");
      if (sp == std::string::npos) {
        fail(name + ": malformed line " + line);
        continue;
      }
      std::string sum = line.substr(0, sp);
      // Only the blanks right after the checksum are skipped, so a path such as "data/a b.txt"
      // keeps its inner space.
      std::string rel = percentDecode(line.substr(line.find_first_not_of(" \t", sp)));
      if (rel.rfind("data/", 0) != 0) fail(name + ": not a payload path " + rel);
      if (!listed.insert(rel).second) fail(name + ": listed twice " + rel);
      fs::path file = bag / rel;
      if (!fs::is_regular_file(file)) {
        fail(name + ": missing file " + rel);
        continue;
      }
      std::string want = digestFile(file, algo);
      if (want != sum) fail(name + ": checksum mismatch for " + rel + " (" + want + ")");
    }
    // The other direction: each manifest on its own has to list every payload file.
    for (const std::string& p : payload)
      if (!listed.count(p)) fail(name + ": payload file not listed " + p);
  }
  if (manifests == 0) fail("no payload manifest");

  // Payload-Oxum, when bag-info.txt gives it.
  if (fs::is_regular_file(bag / "bag-info.txt")) {
    for (const std::string& line : splitLines(readFile(bag / "bag-info.txt"))) {
      if (line.rfind("Payload-Oxum: ", 0) != 0) continue;
      std::string want = std::to_string(octets) + "." + std::to_string(payload.size());
      // "Payload-Oxum: " is 14 characters long. The rest is compared as text, so 17 bytes in 3
      // files must read exactly "17.3".
      if (line.substr(14) != want) fail("Payload-Oxum " + line.substr(14) + ", on disk " + want);
    }
  }
  return problems;
}

}  // namespace sorrelby::jobs::bagcheck
