#pragma once
// Reading the tag files of a BagIt bag (RFC 8493): the declaration "bagit.txt", tag files
// of "Label: value" lines ("bag-info.txt"), manifests and "fetch.txt". Pure functions over
// texts: every problem found is appended to `problems` as one readable line that names the
// file (and the line number where there is one); nothing stops at the first problem.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelby::jobs {

// Lines ended by LF, CRLF or CR (all three are allowed); a final line without an ending
// counts too. A UTF-8 byte-order mark at the start is dropped.
std::vector<std::string> TagLines(std::string_view text);

// Checks "bagit.txt": no byte-order mark, "BagIt-Version: M.N" of a version this reader
// knows (0.97 up to 1.x), "Tag-File-Character-Encoding: UTF-8".
void CheckDeclaration(std::string_view text, std::vector<std::string>& problems);

struct TagField {
  std::string label;
  std::string value;  // continuation lines joined with one space
};
// "Label: value" lines, continued by lines that begin with a blank.
std::vector<TagField> ParseTagFile(std::string_view fileName, std::string_view text,
                                   std::vector<std::string>& problems);

// Checks a Payload-Oxum value ("octets.files") against the payload found on disk.
void CheckOxum(std::string_view value, long long octets, long long files,
               std::vector<std::string>& problems);

struct ManifestEntry {
  size_t line = 0;       // 1-based, for messages
  std::string checksum;  // as written
  std::string path;      // decoded and normalised, relative to the bag ("data/a b.txt")
};
// The entries of a manifest. Paths are percent-decoded (%0A, %0D, %25 only, as the format
// asks) and normalised; a path that is absolute, leaves the bag ("../") or is listed twice is
// a problem and gives no entry. Blank lines and "#" comment lines are skipped.
std::vector<ManifestEntry> ParseManifest(std::string_view fileName, std::string_view text,
                                         std::vector<std::string>& problems);

// A manifest path with %0A, %0D and %25 (either case of hex digit) decoded; every other byte
// stays as it is.
std::string DecodeManifestPath(std::string_view path);
// "data/./a//b" -> "data/a/b"; nothing for an empty or absolute path, one with a NUL byte, or
// one whose ".." elements leave the bag.
std::optional<std::string> NormaliseBagPath(std::string_view path);

// The algorithm of "manifest-ALG.txt" or "tagmanifest-ALG.txt" ("sha256"); nothing for other
// names.
std::optional<std::string> ManifestAlgorithm(std::string_view fileName, bool tag);
// The checksum label for a bag's algorithm name ("sha256" -> "SHA256"), from the labels a bag
// may use; empty when there is none.
std::string BagAlgorithmLabel(std::string_view algorithm);

}  // namespace sorrelby::jobs
