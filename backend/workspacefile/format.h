#pragma once
// The tables of a workspace file (described for users in the README).
#include <cstdint>

namespace sorrelby::wsfile {

// PRAGMA application_id: "Srby". A file without it was not written by this program.
inline constexpr int32_t kApplicationId = 0x53726279;
// PRAGMA user_version: the format this program writes; it reads this one and older ones.
// 2: a value may refer to the record's own name (most records repeat it in their metadata).
inline constexpr int32_t kFormatVersion = 2;

// Kinds of rows in `children`, `detached`.
inline constexpr int kInputTree = 1;
inline constexpr int kOutputTree = 2;

inline constexpr const char* kSchemaSql = R"sql(
CREATE TABLE info(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE symbols(id INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE texts(id INTEGER PRIMARY KEY, ns INTEGER NOT NULL, name INTEGER NOT NULL,
  text TEXT NOT NULL);
CREATE TABLE folders(id INTEGER PRIMARY KEY, path TEXT NOT NULL);
CREATE TABLE records(
  id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, folder INTEGER NOT NULL, name TEXT NOT NULL,
  size INTEGER NOT NULL, flags INTEGER NOT NULL, meta BLOB NOT NULL,
  src_size INTEGER, src_mtime INTEGER, src_dev INTEGER, src_ino INTEGER);
CREATE VIEW paths AS
  SELECT r.id AS id, r.kind AS kind,
         CASE WHEN r.folder = 0 THEN r.name ELSE f.path || '/' || r.name END AS path
  FROM records r LEFT JOIN folders f ON f.id = r.folder;
CREATE TABLE children(tree INTEGER NOT NULL, parent INTEGER NOT NULL, ids BLOB NOT NULL,
  disordered INTEGER NOT NULL, PRIMARY KEY(tree, parent)) WITHOUT ROWID;
CREATE TABLE detached(tree INTEGER NOT NULL, id INTEGER NOT NULL, parent INTEGER NOT NULL,
  PRIMARY KEY(tree, id)) WITHOUT ROWID;
CREATE TABLE unlinked(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,
  uncounted INTEGER NOT NULL);
CREATE TABLE contents(id INTEGER PRIMARY KEY, archive INTEGER, inside TEXT, bytes BLOB);
)sql";

// Bits of records.flags.
inline constexpr int64_t kFlagSkipSystemFiles = 1;

}  // namespace sorrelby::wsfile
