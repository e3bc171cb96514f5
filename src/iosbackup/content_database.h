#pragma once
// A database file of a backup opened by SQLite straight from its FileContent,
// read-only: pages are read (and decrypted) only when SQLite asks for them,
// so a database is never held whole in memory and opening it costs nothing
// up front. A header in write-ahead-log mode reads as rollback mode (the log
// is never looked for). The connection owns the content and closes it (the
// key wiped) when it closes.
#include <sqlite3.h>

#include <string>

#include "iosbackup/file_content.h"

namespace orvel::iosbackup {

// A read-only connection over `content`, or null when SQLite refuses it.
// Temporary files SQLite needs for large sorts go to the system's own VFS.
// `oneThread`: the caller never lets two threads use the connection at once,
// so SQLite skips the lock it would take in every call (several per row).
sqlite3* openContentDatabase(FileContent content, bool oneThread = false);

} // namespace orvel::iosbackup
