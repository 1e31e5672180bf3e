/*
 * Sorts record kinds into named sets and converts kinds, graphs and archive types to and from
 * text. The predicates share one membership test over enum numbers, so those literals must stay in
 * step with the protobuf definition. Text is read without regard to case, and unknown input gives
 * the unspecified value instead of an error.
 */
#include "proto/record_kinds.h"

#include <algorithm>
#include <cctype>

namespace sorrelby {
namespace {

bool in(RecordType t, std::initializer_list<int> kinds) {
  return std::find(kinds.begin(), kinds.end(), static_cast<int>(t)) != kinds.end();
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can have.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool RootTyp(RecordType t) { return t == v1::RECORD_TYPE_ROOT; }
// The file sets split this one in two ways: concrete and not concrete, or virtual and not virtual.
// A new file kind has to go into one side of each split as well. A number in none of the sets,
// such as 7, fails all the predicates.
bool FileLike(RecordType t) { return in(t, {3, 5, 10, 11, 13}); }
bool FileLikeArchive(RecordType t) { return in(t, {11, 13}); }
bool FileLikeNotVirtual(RecordType t) { return in(t, {3, 10, 11, 13}); }
bool FileMaybeUnmaterialised(RecordType t) { return in(t, {5, 11}); }
bool FileLikeConcrete(RecordType t) { return in(t, {3, 10}); }
bool FileLikeNotConcrete(RecordType t) { return in(t, {5, 11, 13}); }
bool FileLikeVirtual(RecordType t) { return in(t, {5}); }
bool FileLikeUnarchivable(RecordType t) { return in(t, {3, 11}); }
bool DirLike(RecordType t) { return in(t, {4, 6, 12}); }
bool SkipTyp(RecordType t) { return in(t, {0, 1, 2, 8, 9}); }

// Kinds other than the two plain file kinds come back unchanged, so applying this twice gives the
// same as once.
RecordType SwitchTypeArchive(RecordType t) {
  if (t == v1::RECORD_TYPE_FILE) return v1::RECORD_TYPE_ARCHIVE;
  if (t == v1::RECORD_TYPE_ARCHIVE_FILE) return v1::RECORD_TYPE_ARCHIVE_ARCHIVE;
  return t;
}

// Gives one kind per text, in order. An unknown name is kept as UNSPECIFIED: if it were dropped, a
// filter of unknown names alone would become empty, which CountRecords takes as all kinds.
std::vector<RecordType> RecordTypes(const std::vector<std::string>& texts) {
  std::vector<RecordType> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    std::string s = lower(t);
    RecordType k = v1::RECORD_TYPE_UNSPECIFIED;
    if (s == "file") k = v1::RECORD_TYPE_FILE;
    else if (s == "root") k = v1::RECORD_TYPE_ROOT;
    else if (s == "folder" || s == "directory") k = v1::RECORD_TYPE_DIRECTORY;
    else if (s == "schema") k = v1::RECORD_TYPE_SCHEMA;
    else if (s == "virtualfile") k = v1::RECORD_TYPE_VIRTUAL_FILE;
    else if (s == "virtualfolder" || s == "virtualdirectory") k = v1::RECORD_TYPE_VIRTUAL_DIRECTORY;
    out.push_back(k);
  }
  return out;
}

std::vector<std::string> RecordTypeStrs(const std::vector<RecordType>& kinds) {
  std::vector<std::string> out;
  out.reserve(kinds.size());
  for (RecordType k : kinds) {
    switch (k) {
      case v1::RECORD_TYPE_SCHEMA: out.emplace_back("schema"); break;
      case v1::RECORD_TYPE_ROOT: out.emplace_back("root"); break;
      case v1::RECORD_TYPE_FILE: out.emplace_back("file"); break;
      case v1::RECORD_TYPE_DIRECTORY: out.emplace_back("folder"); break;
      case v1::RECORD_TYPE_VIRTUAL_FILE: out.emplace_back("virtualfile"); break;
      case v1::RECORD_TYPE_VIRTUAL_DIRECTORY: out.emplace_back("virtualfolder"); break;
      // The empty text keeps the results aligned with the input. The way back is not exact for
      // names with two spellings: "directory" is read as a kind that is written "folder".
      default: out.emplace_back(""); break;
    }
  }
  return out;
}

GraphType GraphTypeFromStr(std::string_view text) {
  std::string s = lower(text);
  if (s == "input") return v1::GRAPH_TYPE_INPUT;
  if (s == "output") return v1::GRAPH_TYPE_OUTPUT;
  if (s == "unlinked") return v1::GRAPH_TYPE_UNLINKED;
  return v1::GRAPH_TYPE_UNSPECIFIED;
}

std::string GraphTypeStr(GraphType g) {
  switch (g) {
    case v1::GRAPH_TYPE_INPUT: return "input";
    case v1::GRAPH_TYPE_OUTPUT: return "output";
    case v1::GRAPH_TYPE_UNLINKED: return "unlinked";
    default: return "";
  }
}

std::string ArchiveTypeStr(v1::ArchiveType a) {
  switch (a) {
    case v1::ARCHIVE_TYPE_ZIP: return "zip";
    case v1::ARCHIVE_TYPE_TAR_GZ: return "tar+gzip";
    case v1::ARCHIVE_TYPE_7Z: return "7z";
    default: return "";
  }
}

}  // namespace sorrelby
