#pragma once
// Small disk images made at test time with the system's tools (dosfstools, mtools,
// e2fsprogs, fdisk, xorriso, ewf-tools). A test whose tools are missing is skipped with their
// names, never failed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sorrelby::diskimage::testing {

namespace fs = std::filesystem;

// The tools of `tools` that are not installed, space separated; empty when all are.
inline std::string MissingTools(const std::vector<std::string>& tools) {
  std::string missing;
  for (const std::string& t : tools) {
    std::string probe = "command -v " + t + " >/dev/null 2>&1 || test -x /usr/sbin/" + t +
                        " || test -x /sbin/" + t;
    if (std::system(probe.c_str()) != 0) missing += (missing.empty() ? "" : " ") + t;
  }
  return missing;
}

// Runs a shell script in `dir` with the system folders on PATH; true on success.
inline bool RunIn(const fs::path& dir, const std::string& script) {
  std::string cmd = "cd '" + dir.string() + "' && PATH=\"$PATH:/usr/sbin:/sbin\" && (" + script +
                    ") >fixture.log 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Script pieces, run in the image's folder. Files: "hello\n" in a.txt, "world\n" in
// docs/b.txt (modified 2021-06-01 12:00 local time).
inline const char* kTree =
    "mkdir -p tree/docs && printf 'hello\\n' > tree/a.txt && printf 'world\\n' > tree/docs/b.txt"
    " && touch -d '2021-06-01 12:00' tree/docs/b.txt";
// A FAT file system of `kib` KiB in `img` with label `label`, holding the tree, plus a file
// written and then deleted ("gone.txt").
inline std::string FatScript(const std::string& img, int kib, const std::string& extra,
                             const std::string& label) {
  return std::string(kTree) + " && rm -f " + img + " && mkfs.vfat " + extra + " -C -n " + label +
         " " + img + " " + std::to_string(kib) + " && mcopy -m -i " + img +
         " tree/a.txt :: && mmd -i " + img + " ::docs && mcopy -m -i " + img +
         " tree/docs/b.txt ::docs && printf 'bye\\n' > gone.txt && mcopy -i " + img +
         " gone.txt :: && mdel -i " + img + " ::gone.txt && mattrib -i " + img + " +r ::a.txt";
}
inline std::string Ext4Script(const std::string& img, const std::string& size,
                              const std::string& label) {
  return std::string(kTree) + " && rm -f " + img + " && mkfs.ext4 -q -E root_owner=0:0 -L " +
         label + " -d tree " + img + " " + size;
}
// An 8 MiB disk with a partition table of `label` type ("dos" or "gpt"): FAT16 "ONE" at 1 MiB
// and ext4 "TWO" at 4 MiB, both holding the tree.
inline std::string TwoPartitionScript(const std::string& img, const std::string& label) {
  return FatScript("p1.img", 3072, "-F 16 -s 1", "ONE") + " && " + Ext4Script("p2.img", "3M", "TWO") +
         " && rm -f " + img + " && truncate -s 8M " + img +
         " && printf 'label: " + label + "\\n1MiB,3MiB\\n4MiB,3MiB\\n' | sfdisk -q " + img +
         " && dd if=p1.img of=" + img + " bs=1M seek=1 conv=notrunc status=none && dd if=p2.img of=" +
         img + " bs=1M seek=4 conv=notrunc status=none";
}

}  // namespace sorrelby::diskimage::testing
