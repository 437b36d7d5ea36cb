#pragma once

#include "account/ServiceRequest.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern::AccountService {

// What every sign-in yields.
struct SignInAnswer {
    QString accessToken; // never empty
    QString username;    // may be empty (Google and Apple answers without a name)
    std::optional<qint64> userID;
    bool deletionCancelled = false;

    friend bool operator==(const SignInAnswer &, const SignInAnswer &) = default;
};

// The body of a login (no e-mail, no code) or a registration: the user name trimmed of white
// space and line breaks, the password exactly as typed, "email" and "verification_code" only
// when their trimmed text is not empty.
StringBody credentialsBody(const QString &username, const QString &password, const QString &email = {},
                           const QString &verificationCode = {});

// Reads a sign-in answer's data. Throws AccountError twoFactorRequired when it holds no
// non-empty "access_token" string: the service's only sign of a second factor.
SignInAnswer parseSignInAnswer(const nlohmann::json &data, const QString &fallbackUsername);

// Posts `body` to `path` ("api/user/login") without a token and reads the sign-in answer, with
// the body's user name as the fallback name. Throws what request() throws and
// twoFactorRequired.
QCoro::Task<SignInAnswer> authenticate(QString path, StringBody body);

// Whether registration asks for an e-mail address and code: the status's "email_verification"
// when it is a boolean; true in every other case, failures included (never throws).
QCoro::Task<bool> isEmailVerificationEnabled();

// Has the service mail a verification code to `address`. Throws what request() throws.
QCoro::Task<> sendVerificationCode(QString address);

} // namespace halvern::AccountService
