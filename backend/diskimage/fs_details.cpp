/*
 * Reads the few on-disk details a listing shows besides names and times: the name of the file
 * system type, the volume label and the attributes of a file. Labels and FAT attributes come from
 * fixed byte offsets read through tsk_fs_read, NTFS values from attributes the library has already
 * loaded. An AttributeReader works out the FAT layout once when it is built, and Of then uses it
 * for each file. A failed read yields an empty text, never an error.
 */
#include "diskimage/fs_details.h"

#include <cctype>
#include <cstring>

#include "common/utf8.h"

namespace sorrelby::diskimage {

namespace {

uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted by
// 24 does not fit a signed int.
uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Takes at most n bytes, stops at the first NUL and drops the padding spaces: "ONE" padded to 11
// bytes gives "ONE".
std::string trimmed(const char* p, size_t n) {
  std::string s(p, strnlen(p, n));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Gives the label only when all n bytes could be read; a longer field than the buffer is refused
// before anything is read.
std::string readLabel(TSK_FS_INFO* fs, int64_t off, size_t n) {
  char buf[64] = {0};
  if (n > sizeof buf || tsk_fs_read(fs, off, buf, n) != static_cast<ssize_t>(n)) return {};
  return trimmed(buf, n);
}

std::string ntfsLabel(TSK_FS_INFO* fs) {
  TSK_FS_FILE* vol = tsk_fs_file_open_meta(fs, nullptr, 3);  // $Volume
  if (vol == nullptr) return {};
  std::string out;
  const TSK_FS_ATTR* a = tsk_fs_file_attr_get_type(vol, TSK_FS_ATTR_TYPE_NTFS_VNAME, 0, 0);
  // Only a resident attribute has its value in rd.buf. The attribute belongs to the open file, so
  // vol is closed after the last use of it.
  if (a != nullptr && (a->flags & TSK_FS_ATTR_RES) && a->rd.buf != nullptr) {
    // UTF-16LE without surrogates is enough for volume names.
    for (size_t i = 0; i + 1 < static_cast<size_t>(a->size); i += 2) {
      uint32_t c = le16(a->rd.buf + i);
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        // Two-byte UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3 here and 0x80 | 0x29 = 0xA9 next.
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
      } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
      }
    }
  }
  tsk_fs_file_close(vol);
  return out;
}

// Names appear in table order and other bits are ignored, so 0x21 gives "read-only, archive" and a
// folder's 0x10 adds nothing.
std::string dosAttributes(uint32_t bits) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{0x01, "read-only"}, {0x02, "hidden"}, {0x04, "system"}, {0x20, "archive"}};
  std::string out;
  for (const auto& n : kNames) {
    if ((bits & n.bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += n.name;
  }
  return out;
}

}  // namespace

std::string FileSystemName(const TSK_FS_INFO* fs) {
  TSK_FS_TYPE_ENUM t = fs->ftype;
  if (t == TSK_FS_TYPE_FAT12) return "FAT12";
  if (t == TSK_FS_TYPE_FAT16) return "FAT16";
  if (t == TSK_FS_TYPE_FAT32) return "FAT32";
  // Named here because the upper-casing at the end would turn it into "EXFAT".
  if (t == TSK_FS_TYPE_EXFAT) return "exFAT";
  if (TSK_FS_TYPE_ISNTFS(t)) return "NTFS";
  if (TSK_FS_TYPE_ISHFS(t)) return "HFS+";
  if (TSK_FS_TYPE_ISISO9660(t)) return "ISO 9660";
  const char* name = tsk_fs_type_toname(t);
  if (name == nullptr) return "unknown";
  std::string s(name);
  if (TSK_FS_TYPE_ISEXT(t)) return s;  // ext2, ext3, ext4 as they are written
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string VolumeLabel(TSK_FS_INFO* fs) {
  std::string label;
  TSK_FS_TYPE_ENUM t = fs->ftype;
  // The offsets are those of each format's own header: the FAT boot sector, the ext superblock at
  // 1024, and the ISO 9660 volume descriptor in sector 16, which is 16 * 2048 = 32768. Other types
  // keep an empty label.
  if (t == TSK_FS_TYPE_FAT12 || t == TSK_FS_TYPE_FAT16) label = readLabel(fs, 43, 11);
  else if (t == TSK_FS_TYPE_FAT32) label = readLabel(fs, 71, 11);
  else if (TSK_FS_TYPE_ISEXT(t)) label = readLabel(fs, 1024 + 120, 16);
  else if (TSK_FS_TYPE_ISISO9660(t)) label = readLabel(fs, 32768 + 40, 32);
  else if (TSK_FS_TYPE_ISNTFS(t)) label = ntfsLabel(fs);
  if (label == "NO NAME") label.clear();  // FAT's word for no label
  label = ValidUtf8(label);
  for (char& c : label) {
    // The label becomes part of a folder name in "/" separated paths, so a slash in it would split
    // that folder in two.
    if (c == '/') c = '_';
  }
  return label;
}

AttributeReader::AttributeReader(TSK_FS_INFO* fs) : fs_(fs) {
  TSK_FS_TYPE_ENUM t = fs->ftype;
  // exFAT is left out because its boot sector is laid out differently. Each early return leaves
  // fatFirst_ at 0, which Of takes as "no FAT layout known".
  if (t != TSK_FS_TYPE_FAT12 && t != TSK_FS_TYPE_FAT16 && t != TSK_FS_TYPE_FAT32) return;
  unsigned char boot[512];
  if (tsk_fs_read(fs, 0, reinterpret_cast<char*>(boot), sizeof boot) != sizeof boot) return;
  int64_t sector = le16(boot + 11);
  int64_t reserved = le16(boot + 14);
  int64_t fats = boot[16];
  int64_t perFat = le16(boot + 22);
  // FAT32 stores 0 in the 16-bit field and keeps the sectors per FAT in a 32-bit field at 36.
  if (perFat == 0) perFat = le32(boot + 36);
  if (sector < 512 || sector > 4096) return;
  // The library numbers directory entries from the first sector after the FATs (the root
  // folder of FAT12/16, the data area of FAT32), 32 bytes each, from number 3 on.
  fatSector_ = sector;
  // With 512-byte sectors, 1 reserved sector and 2 FATs of 9 sectors this is (1 + 2 * 9) * 512 =
  // 9728.
  fatFirst_ = (reserved + fats * perFat) * sector;
}

std::string AttributeReader::Of(TSK_FS_FILE* file) const {
  if (file == nullptr || file->meta == nullptr) return {};
  if (fatFirst_ > 0) {
    if (file->meta->addr < 3) return {};
    int64_t entry = static_cast<int64_t>(file->meta->addr) - 3;
    unsigned char attr = 0;
    // Byte 11 of a 32-byte directory entry holds the attributes. With numbering starting at 9728,
    // address 5 is entry 2, read at 9728 + 64 + 11 = 9803.
    if (tsk_fs_read(fs_, fatFirst_ + entry * 32 + 11, reinterpret_cast<char*>(&attr), 1) != 1) {
      return {};
    }
    return dosAttributes(attr);
  }
  if (TSK_FS_TYPE_ISNTFS(fs_->ftype)) {
    const TSK_FS_ATTR* si = tsk_fs_file_attr_get_type(file, TSK_FS_ATTR_TYPE_NTFS_SI, 0, 0);
    // The flags are the four bytes at offset 32, so the value must be at least 36 bytes long.
    if (si == nullptr || !(si->flags & TSK_FS_ATTR_RES) || si->size < 36) return {};
    return dosAttributes(le32(si->rd.buf + 32));
  }
  if (TSK_FS_TYPE_ISEXT(fs_->ftype) || TSK_FS_TYPE_ISHFS(fs_->ftype) ||
      TSK_FS_TYPE_ISFFS(fs_->ftype)) {
    static const char kRwx[] = "rwxrwxrwx";
    std::string out(9, '-');
    for (int i = 0; i < 9; ++i) {
      // Bit 8 is the owner's read permission and bit 0 the execute permission of others, so mode
      // 0644 gives "rw-r--r--". Higher bits such as setuid are not shown.
      if (file->meta->mode & (1 << (8 - i))) out[i] = kRwx[i];
    }
    return out;
  }
  return {};
}

}  // namespace sorrelby::diskimage
