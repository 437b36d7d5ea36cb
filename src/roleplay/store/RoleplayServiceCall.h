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

} // namespace halvern
