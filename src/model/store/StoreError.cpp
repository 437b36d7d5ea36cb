/*
 * Sorts SQLite result codes into the kinds of failure that callers act on, keeping the full code
 * beside the message.
 */
#include "model/store/StoreError.h"

#include <sqlite3.h>

namespace halvern {

StoreError StoreError::fromSqlite(int code, const QString &message)
{
    Kind kind = Kind::Other;
    // The low byte is the primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff gives 10,
    // SQLITE_IOERR, hence Transient.
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        kind = Kind::Damaged;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT:
        kind = Kind::Transient;
        break;
    case SQLITE_CONSTRAINT:
        kind = Kind::Constraint;
        break;
    default:
        break;
    }
    return StoreError(kind, code, QStringLiteral("%1 (SQLite code %2)").arg(message).arg(code));
}

} // namespace halvern
