/*
 * Gives the rest of the program one vocabulary for what a record is and which graph it belongs to.
 * The predicates and conversions are plain functions without state, built on the protobuf enums.
 */
#pragma once
// Record kinds, graphs and the named predicates over them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

using v1::GraphType;
using v1::RecordType;

constexpr int32_t SCHEMA = 0;
constexpr int32_t INPUT_GRAPH = 1;
// This is a record id, not a GraphType: it is passed as the parent or the start of a walk, beside
// the enum value that names the graph.
constexpr int32_t OUTPUT_GRAPH = 2;

// The system's own metadata namespace.
inline constexpr std::string_view SorrelbyNamespace = "sorrelby";

enum DisplayMode { PATH_DISPLAY = 0, INPUT_DISPLAY = 1, OUTPUT_DISPLAY = 2 };

bool RootTyp(RecordType t);
bool FileLike(RecordType t);
bool FileLikeArchive(RecordType t);
bool FileLikeNotVirtual(RecordType t);
bool FileMaybeUnmaterialised(RecordType t);
bool FileLikeConcrete(RecordType t);
bool FileLikeNotConcrete(RecordType t);
bool FileLikeVirtual(RecordType t);
bool FileLikeUnarchivable(RecordType t);
bool DirLike(RecordType t);
bool SkipTyp(RecordType t);
RecordType SwitchTypeArchive(RecordType t);

// The result has the length and order of the input, with UNSPECIFIED for unknown names.
std::vector<RecordType> RecordTypes(const std::vector<std::string>& texts);
std::vector<std::string> RecordTypeStrs(const std::vector<RecordType>& kinds);
GraphType GraphTypeFromStr(std::string_view text);  // the "GraphType" text conversion
std::string GraphTypeStr(GraphType g);
std::string ArchiveTypeStr(v1::ArchiveType a);

}  // namespace sorrelby
