/*
 * Opens and closes the SQLite connection and turns SQLite's result codes into Error values
 * carrying its message. Open comes first, since Exec and Prepare use the handle unchecked.
 */
#include "workspacefile/sqlite_db.h"

namespace sorrelby::wsfile {

Error Db::Open(const std::string& path, int flags) {
  Close();
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed, so
    // the text is taken before Close. Only without memory is it null.
    Error err = db_ != nullptr ? Fail("open " + path) : Error("open " + path + ": out of memory");
    Close();
    return err;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another program (a reader in the sqlite3 shell) may hold the file for a moment.
  sqlite3_busy_timeout(db_, 2000);
  return Error();
}

void Db::Close() {
  // The v2 close lets statements outlive this call: SQLite frees the connection once the last is
  // finalized.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Error Db::Exec(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return Error();
  std::string text = msg != nullptr ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  return Error(text);
}

Result<Stmt> Db::Prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return Fail("prepare");
  }
  return Stmt(s);
}

Error Db::Fail(const std::string& what) const {
  if (db_ == nullptr) return Error(what + ": not open");
  return Error(what + ": " + sqlite3_errmsg(db_));
}

Error StepDone(Db& db, Stmt& s, const char* what) {
  int rc = s.Step();
  // Resetting keeps the connection's error message, so Fail can still read it.
  s.Reset();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return db.Fail(what);
  return Error();
}

}  // namespace sorrelby::wsfile
