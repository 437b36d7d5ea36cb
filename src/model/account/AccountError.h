#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

namespace halvern {

// The error of the service account. `message` and `unauthorized` carry a text (the service's
// own, or a transport failure's description); the others are localisation keys read each time
// the description is asked for, so it follows the interface language. `unauthorized` is how
// every service client reports an HTTP 401: the one error that makes a caller renew the session.
class AccountError : public LocalizedError {
public:
    enum class Kind {
        message,
        unauthorized,
        twoFactorRequired,
        noDefaultKey,
        sessionExpired,
        // A `message` whose text is "account.error.generating": the session or data space may
        // not change while something is generated.
        generating,
    };

    explicit AccountError(Kind kind) : m_kind(kind) {}
    static AccountError message(QString text) { return AccountError(Kind::message, std::move(text)); }
    static AccountError unauthorized(QString text) { return AccountError(Kind::unauthorized, std::move(text)); }

    Kind kind() const { return m_kind; }
    // The carried text of message and unauthorized; empty for the other kinds.
    QString text() const { return m_text; }
    QString localizedDescription() const override;

    friend bool operator==(const AccountError &a, const AccountError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    AccountError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace halvern
