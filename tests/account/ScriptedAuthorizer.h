#pragma once

#include "account/signin/AppleSignIn.h"

#include <QList>

#include <variant>

namespace halvern::test {

// Stands in for the platform's Apple ID authorization: answers each request with the scripted
// outcome and keeps the requests it saw.
class ScriptedAuthorizer final : public AppleSignIn::AppleAuthorizer {
public:
    std::variant<AppleSignIn::Authorization, AppleSignIn::AuthorizationError> outcome = AppleSignIn::Authorization{
        .identityToken = QByteArray("identity-token"), .authorizationCode = QByteArray("auth-code"), .user = "apple-user-1"};
    QList<AppleSignIn::Request> requests;

    QCoro::Task<AppleSignIn::Authorization> perform(AppleSignIn::Request request) override
    {
        requests << request;
        if (const auto *error = std::get_if<AppleSignIn::AuthorizationError>(&outcome))
            throw *error;
        co_return std::get<AppleSignIn::Authorization>(outcome);
    }
};

} // namespace halvern::test
