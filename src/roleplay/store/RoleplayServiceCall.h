#pragma once

#include "roleplay/RoleplayAPI.h"

#include <functional>

namespace halvern {

// A roleplay request ready to hand to the account's authorized request, which calls it with
// the current token (and again after renewing it once).
inline std::function<QCoro::Task<JSONObject>(QString)> roleplayServiceCall(QString path, const char *method,
                                                                           std::optional<JSONObject> body)
{
    return [path = std::move(path), verb = QByteArray(method), body = std::move(body)](QString token) {
        return RoleplayAPI::request(path, verb, body, std::move(token));
    };
}

// The account's authorized request carries a value; a call that answers nothing (a deletion)
// is run as one that answers true.
inline std::function<QCoro::Task<bool>(QString)> withoutResult(std::function<QCoro::Task<>(QString)> call)
{
    return [call = std::move(call)](QString token) -> QCoro::Task<bool> {
        QCoro::Task<> request = call(std::move(token));
        co_await std::move(request);
        co_return true;
    };
}

} // namespace halvern
