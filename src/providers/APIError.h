#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

namespace halvern {

// The one typed error of the provider client and the other HTTP clients. A stop by the user is
// never an APIError: it surfaces as Cancelled, so callers can tell a stop from a failure.
class APIError : public LocalizedError {
public:
    enum class Case {
        provider,
        taskFailed,
        httpError,
        invalidBaseURL,
        missingAPIKey,
        missingModel,
        providerDisabled,
        invalidResponse,
        noGeneratedMedia,
        unsupportedVideoProvider,
        timeout,
        noModels,
        offline,
        cannotReachServer,
        secureConnectionFailed,
    };

    explicit APIError(Case which) : m_case(which) {}

    // The provider's (or service's) own text, shown as it is.
    static APIError provider(QString message) { return APIError(Case::provider, 0, std::move(message)); }
    static APIError taskFailed(QString message) { return APIError(Case::taskFailed, 0, std::move(message)); }
    static APIError httpError(int statusCode, QString message)
    {
        return APIError(Case::httpError, statusCode, std::move(message));
    }

    Case which() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    // The payload of provider, taskFailed and httpError; empty for the other cases.
    QString message() const { return m_message; }

    // Read each time, so it follows the app language in effect.
    QString errorDescription() const;
    QString localizedDescription() const override { return errorDescription(); }

    friend bool operator==(const APIError &a, const APIError &b)
    {
        return a.m_case == b.m_case && a.m_statusCode == b.m_statusCode && a.m_message == b.m_message;
    }

private:
    APIError(Case which, int statusCode, QString message)
        : m_case(which), m_statusCode(statusCode), m_message(std::move(message))
    {
    }

    Case m_case;
    int m_statusCode = 0;
    QString m_message;
};

} // namespace halvern
