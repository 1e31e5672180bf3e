/*
 * Reads file data with statx, converts times to and from RFC 3339 text, and builds the metadata
 * nodes that hold a file's times. Node building ends in PutFileInfo, which reads the disk only
 * when the caller's data lack the four file times, and FileInfo is the same work on an empty
 * forest. Formatting depends on the process's local zone, whereas parsing uses the offset in the
 * text. The interned field names are the only shared state; they are set up on first use and then
 * only read.
 */
#include "metadata/fileinfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/log.h"
#include "proto/record_kinds.h"

namespace sorrelby {

namespace {

// STATX_TYPE covers the file type bits of stx_mode, the only ones read here; permission bits are
// not requested and must not be relied on.
constexpr unsigned kStatMask = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME |
                               STATX_CTIME | STATX_BTIME;

FileInformation fromStatx(const struct statx& st) {
  FileInformation fi;
  fi.isDir = S_ISDIR(st.stx_mode);
  fi.size = static_cast<int64_t>(st.stx_size);
  fi.hasModTime = true;
  fi.modTime = st.stx_mtime.tv_sec;
  // Setting both flags lets PutFileInfo use this result without a second look at the disk.
  fi.hasTimes = true;
  fi.accessTime = st.stx_atime.tv_sec;
  fi.writeTime = st.stx_mtime.tv_sec;
  fi.changeTime = st.stx_ctime.tv_sec;
  // Without a birth time, the last status change is the closest bound the file system gives.
  fi.creationTime = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
  return fi;
}

// Local broken-down time and its offset from UTC in seconds.
bool localTime(int64_t t, std::tm& tm) {
  std::time_t tt = static_cast<std::time_t>(t);
  return localtime_r(&tt, &tm) != nullptr;
}

// Field names interned once: records are built by the hundred thousand.
struct Names {
  Sym sorrelby = Intern(SorrelbyNamespace);
  Sym windows = Intern(SorrelbyWindowsNamespace);
  Sym modified = Intern("FileModifiedTime");
  Sym basic = Intern("file_information_basic");
  // The order must match the times array in PutFileInfo, which pairs names and instants by
  // position, and the list in FileInfoSchema.
  Sym times[4] = {Intern("CreationTime"), Intern("LastAccessTime"), Intern("LastWriteTime"),
                  Intern("ChangeTime")};
};

const Names& names() {
  // Built on the first call, and once only even if several threads make that call together.
  static const Names n;
  return n;
}

Meta node(Sym ns, Sym name, std::string value) {
  Meta m;
  m.ns = ns;
  m.name = name;
  m.value = std::move(value);
  return m;
}

}  // namespace

Result<FileInformation> StatAt(int dirfd, const char* name, const std::string& pathForErrors,
                               bool follow) {
  struct statx st {};
  // AT_NO_AUTOMOUNT keeps a mere look at an automount point from mounting it.
  int flags = AT_NO_AUTOMOUNT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
  if (::statx(dirfd, name, flags, kStatMask, &st) != 0) {
    return Error((follow ? "stat " : "lstat ") + pathForErrors + ": " + ErrnoText(errno));
  }
  if (!follow && S_ISLNK(st.stx_mode)) {
    // A link to a plain file stands for that file. Any other is not followed, so that a walk
    // never leaves the tree, loops, or reads a device as a file.
    struct statx target {};
    // A failure here is not reported: a dangling link simply falls through and is returned with
    // its own data and unfollowedLink set.
    if (::statx(dirfd, name, AT_NO_AUTOMOUNT, kStatMask, &target) == 0 &&
        S_ISREG(target.stx_mode)) {
      return fromStatx(target);
    }
    FileInformation link = fromStatx(st);
    link.unfollowedLink = true;
    return link;
  }
  return fromStatx(st);
}

Result<FileInformation> StatPath(const std::string& path, bool follow) {
  return StatAt(AT_FDCWD, path.c_str(), path, follow);
}

std::string FormatFileTime(int64_t t) {
  std::string out;
  FormatFileTime(t, out);
  return out;
}

void FormatFileTime(int64_t t, std::string& out) {
  out.clear();
  std::tm tm{};
  // The text was cleared first, so an instant that has no local time leaves an empty string and
  // not the previous one.
  if (!localTime(t, tm)) return;
  // Formatted by hand: this runs several times per file added.
  char buf[32];
  char* p = buf;
  auto put = [&p](int v, int width) {
    // Fills exactly width characters from the right, padding with zeros: put(5, 2) writes '5',
    // then '0' before it. The value must not be negative, and digits beyond the width are lost.
    for (int i = width - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += width;
  };
  int year = tm.tm_year + 1900;
  // put handles four digits here, so other years are printed at their natural length. At worst the
  // year takes 11 characters, the rest of the date and time 15 and the offset 6, which fills the
  // 32 of buf exactly.
  if (year < 0 || year > 9999) {
    std::snprintf(buf, sizeof buf, "%d", year);
    p = buf + std::strlen(buf);
  } else {
    put(year, 4);
  }
  *p++ = '-';
  put(tm.tm_mon + 1, 2);
  *p++ = '-';
  put(tm.tm_mday, 2);
  *p++ = 'T';
  put(tm.tm_hour, 2);
  *p++ = ':';
  put(tm.tm_min, 2);
  *p++ = ':';
  put(tm.tm_sec, 2);
  long off = tm.tm_gmtoff;
  if (off == 0) {
    *p++ = 'Z';
  } else {
    *p++ = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // The sign is already written and off made positive, so both parts divide cleanly: -12600
    // becomes 12600, giving 3 hours and 1800 / 60 = 30 minutes, "-03:30".
    put(static_cast<int>(off / 3600), 2);
    *p++ = ':';
    put(static_cast<int>((off % 3600) / 60), 2);
  }
  out.assign(buf, p);
}

std::string YearMonth(int64_t t) {
  std::tm tm{};
  if (!localTime(t, tm)) return {};
  const int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
  if (year < 0 || year > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
    return buf;
  }
  // By hand: this runs once per file added.
  char buf[7] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                 static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10), '-',
                 static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10)};
  // The buffer has no terminating zero, so the length must be passed.
  return std::string(buf, 7);
}

namespace {

struct Rfc3339 {
  int year, mon, day, hour, min, sec;
  int offsetMinutes;  // east of UTC
};

std::optional<Rfc3339> parseRfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  auto digits = [&](size_t pos, size_t n) {
    // -1 stands for a missing or non-digit character. No real field is negative, so the range
    // checks below reject it without a separate test.
    if (pos + n > s.size()) return -1;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  // 20 characters is the shortest form, ending in Z. This check also keeps the fixed separator
  // positions below within the text.
  if (s.size() < 20) return std::nullopt;
  int year = digits(0, 4), mon = digits(5, 2), day = digits(8, 2), offset = 0;
  int hour = digits(11, 2), min = digits(14, 2), sec = digits(17, 2);
  // A leap second written as 60 is refused. The month must be checked before it indexes kDays.
  if (year < 0 || mon < 1 || mon > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      min < 0 || min > 59 || sec < 0 || sec > 59) {
    return std::nullopt;
  }
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  // February has 29 here; the leap year test then rejects that day in ordinary years.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[mon - 1] || (mon == 2 && day == 29 && !leap)) return std::nullopt;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // With the sign at i, the hours start at i + 1, the colon is at i + 3 and the minutes start at
    // i + 4, six characters in all.
    int oh = digits(i + 1, 2), om = digits(i + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || i + 3 >= s.size() || s[i + 3] != ':') {
      return std::nullopt;
    }
    offset = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return Rfc3339{year, mon, day, hour, min, sec, offset};
}

}  // namespace

std::optional<std::string> Rfc3339YearMonth(std::string_view s) {
  if (!parseRfc3339(s)) return std::nullopt;
  return std::string(s.substr(0, 7));
}

std::optional<int64_t> Rfc3339Seconds(std::string_view s) {
  std::optional<Rfc3339> t = parseRfc3339(s);
  if (!t) return std::nullopt;
  // Days from 1970-01-01 to the date (the proleptic Gregorian calendar).
  int64_t y = t->year - (t->mon <= 2 ? 1 : 0);
  // Rounds down for negative years as well. That matters for January and February of year 0, where
  // y is -1.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Years are counted from March, which puts the leap day at the end. For 2024-03-05: doy = 4, era
  // = 5, yoe = 24, doe = 8760 + 6 - 0 + 4 = 8770, and days = 730485 + 8770 - 719468 = 19787.
  int64_t doy = (153 * (t->mon + (t->mon > 2 ? -3 : 9)) + 2) / 5 + t->day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  // The offset is subtracted because local time is UTC plus offset: at -05:00, 18000 seconds are
  // added.
  return days * 86400 + t->hour * 3600 + t->min * 60 + t->sec - t->offsetMinutes * 60;
}


std::optional<Meta> BaseFileInfo(const FileInformation& info) {
  if (!info.hasModTime) return std::nullopt;
  return node(names().sorrelby, names().modified, FormatFileTime(info.modTime));
}

Forest FileInfo(const std::string& path, const FileInformation& info) {
  Forest out;
  PutFileInfo(path, info, out, 0);
  return out;
}

namespace {

// Sets a node's field, keeping the room its texts and children had.
Meta& putNode(Forest& out, size_t at, Sym ns, Sym name) {
  // Value and children still hold what the node had before, so the caller must overwrite or clear
  // both. The node must already exist.
  Meta& m = out[at];
  m.ns = ns;
  m.name = name;
  m.hasField = true;
  return m;
}

}  // namespace

void PutFileInfo(const std::string& path, const FileInformation& given, Forest& out, size_t at) {
  FileInformation info = given;
  if (!info.hasTimes) {
    auto st = StatPath(path, true);
    if (!st) {
      Logf("%s\n", st.err.text().c_str());
      // Cuts off everything from at on, but never lengthens a forest that is shorter than that.
      out.resize(std::min(out.size(), at));
      return;
    }
    info.creationTime = st.value.creationTime;
    info.accessTime = st.value.accessTime;
    info.writeTime = st.value.writeTime;
    info.changeTime = st.value.changeTime;
    // A modification time given by the caller is kept, even if the disk now says otherwise.
    if (!info.hasModTime) {
      info.hasModTime = true;
      info.modTime = st.value.modTime;
    }
  }
  const Names& n = names();
  // Sized once: the nodes below refer to each other's texts.
  const size_t end = at + (info.hasModTime ? 2 : 1);
  // Growing later could move the nodes and leave modText and group pointing at freed memory.
  if (out.size() < end) out.resize(end);
  size_t i = at;
  // The modification time is usually also a file time; each instant is formatted once.
  const std::string* modText = nullptr;
  if (info.hasModTime) {
    Meta& m = putNode(out, i++, n.sorrelby, n.modified);
    m.children.clear();
    FormatFileTime(info.modTime, m.value);
    modText = &m.value;
  }
  Meta& group = putNode(out, i++, n.windows, n.basic);
  group.value.clear();
  group.children.resize(4);
  // The file-time form has no instants before 1970: earlier ones read as 1970.
  auto clamp = [](int64_t t) { return t < 0 ? int64_t{0} : t; };
  const int64_t times[4] = {clamp(info.creationTime), clamp(info.accessTime),
                            clamp(info.writeTime), clamp(info.changeTime)};
  for (int k = 0; k < 4; ++k) {
    Meta& t = group.children[k];
    t.ns = n.windows;
    t.name = n.times[k];
    t.hasField = true;
    t.children.clear();
    int same = -1;
    // An equal earlier instant already has its text in group, so that text is copied; which of
    // several equal ones is taken makes no difference.
    for (int j = 0; j < k; ++j)
      if (times[j] == times[k]) same = j;
    if (same >= 0) {
      t.value = group.children[same].value;
    } else if (modText != nullptr && info.modTime == times[k]) {
      // times[k] is clamped but modTime is not. For a modification at -86400 the write time is 0,
      // the two differ, and the write time gets its own text.
      t.value = *modText;
    } else {
      FormatFileTime(times[k], t.value);
    }
  }
  // Removes nodes left from a longer earlier record: with at = 1, five old nodes and a known
  // modification time, three remain.
  out.resize(end);
}

Meta BaseFileInfoSchema() { return Meta(SorrelbyNamespace, "FileModifiedTime"); }

Meta FileInfoSchema() {
  Meta group(SorrelbyWindowsNamespace, "file_information_basic");
  for (const char* n : {"CreationTime", "LastAccessTime", "LastWriteTime", "ChangeTime"}) {
    group.children.emplace_back(SorrelbyWindowsNamespace, n);
  }
  return group;
}

}  // namespace sorrelby
