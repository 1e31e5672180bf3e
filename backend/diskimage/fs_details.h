#pragma once
// What the listing says about a file system and its files beyond names and times: the file
// system's type and volume label, and a file's attributes, read from the structures the
// library does not expose itself (the FAT directory entry, NTFS standard information).
#include <tsk/libtsk.h>

#include <cstdint>
#include <string>

namespace sorrelby::diskimage {

// "FAT12", "FAT32", "exFAT", "NTFS", "ext4", "HFS+", "ISO 9660", ...
std::string FileSystemName(const TSK_FS_INFO* fs);
// The volume label where the file system keeps one this code reads (FAT, ext, NTFS, ISO 9660);
// empty otherwise. Never contains "/".
std::string VolumeLabel(TSK_FS_INFO* fs);

// Per file system: the FAT layout needed to find a file's directory entry.
class AttributeReader {
 public:
  explicit AttributeReader(TSK_FS_INFO* fs);
  // "read-only, hidden, system, archive" (those set) for FAT and NTFS; the permission bits
  // ("rw-r--r--") for file systems that keep them; empty when none are known.
  std::string Of(TSK_FS_FILE* file) const;

 private:
  TSK_FS_INFO* fs_;
  // FAT12/16/32: byte offset (in the file system) of the sector where entry numbering starts,
  // and the sector size; 0 when not FAT.
  int64_t fatFirst_ = 0;
  int64_t fatSector_ = 0;
};

}  // namespace sorrelby::diskimage
