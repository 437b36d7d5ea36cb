#pragma once

#include "platform/errors/LocalizedError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern::RoleplayAPI {

// A workspace route refused the request with a status other than 401: the answer's "error"
// text, or the status.
class ServerError : public LocalizedError {
public:
    ServerError(int status, QString text) : m_status(status), m_text(std::move(text)) {}
    int status() const { return m_status; }
    QString localizedDescription() const override { return m_text; }

private:
    int m_status;
    QString m_text;
};

// The error a failed workspace answer is reported with: AccountError::unauthorized for 401
// (which starts the one token refresh), ServerError otherwise.
std::exception_ptr error(int status, const nlohmann::json &body);

// A JSON request to "workspace/api/<path>" with the bearer token and the interface language.
// Returns the answer's JSON object (an empty one when the body is no object) for 200 to 299;
// throws error(status, body) for other statuses, APIError invalidBaseURL when the address
// cannot be formed, and the transport's errors.
QCoro::Task<nlohmann::json> request(QString path, QByteArray method, std::optional<nlohmann::json> body, QString token);

} // namespace halvern::RoleplayAPI
