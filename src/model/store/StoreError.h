#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

namespace halvern {

// A failure of the local store. Damage (not a database, corrupt, a schema that is not ours) is
// told apart from transient failures (busy, locked, full disk, I/O), so that only damage leads to
// archiving a store.
class StoreError : public LocalizedError {
public:
    enum class Kind {
        Damaged,    // the file is not a usable store of ours
        Transient,  // may work later: busy, locked, disk full, I/O, cannot open
        Constraint, // a write broke a rule of the schema (duplicate id, missing parent)
        Other,
    };

    StoreError(Kind kind, int code, QString message) : m_kind(kind), m_code(code), m_message(std::move(message)) {}

    // Classifies an SQLite result code (extended codes accepted).
    static StoreError fromSqlite(int code, const QString &message);

    Kind kind() const { return m_kind; }
    bool isDamage() const { return m_kind == Kind::Damaged; }
    // The SQLite (extended) result code, or 0 for failures found by our own checks.
    int code() const { return m_code; }
    QString localizedDescription() const override { return m_message; }

private:
    Kind m_kind;
    int m_code;
    QString m_message;
};

} // namespace halvern
