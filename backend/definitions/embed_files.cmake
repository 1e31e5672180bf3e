# Writes a C++ source holding the bytes of the built-in definition files.
# Called as: cmake -DBASE=<folder holding embed/> -DLIST=<file listing paths> -DOUT=<cpp> -P ...
file(STRINGS "${LIST}" files)
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(rel IN LISTS files)
  file(READ "${BASE}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char f${i}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${rel}\", f${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(text "// Generated at build time from backend/definitions/embed; not to be edited or committed.
#include \"definitions/embedded.h\"

namespace sorrelby::definitions {
namespace {
${arrays}
const EmbeddedEntry kEntries[] = {
${entries}};
}  // namespace

std::span<const EmbeddedEntry> EmbeddedEntries() { return kEntries; }

}  // namespace sorrelby::definitions
")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
