#pragma once

#include "account/SignIn.h"
#include "platform/errors/LocalizedError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace halvern::AppleSignIn {

// What the Apple ID authorization gives the service exchange.
struct Credential {
    QString identityToken;
    QString authorizationCode;
    QString userID;
    std::optional<QString> email;
    std::optional<QString> fullName;
    QString rawNonce;

    friend bool operator==(const Credential &, const Credential &) = default;
};

// The user closed the Apple dialog.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "Apple sign-in cancelled"; }
};

// The platform's request: the scopes asked for, in order, and the hashed nonce.
struct Request {
    QStringList requestedScopes;
    QString nonce;
};

// The name parts an authorization may carry.
struct NameComponents {
    QString givenName;
    QString middleName;
    QString familyName;
};

// What an authorizer answers: an Apple ID credential (or another kind), its raw fields.
struct Authorization {
    bool isAppleIDCredential = true;
    std::optional<QByteArray> identityToken;
    std::optional<QByteArray> authorizationCode;
    QString user;
    std::optional<QString> email;
    std::optional<NameComponents> fullName;
};

// A failure the authorizer reports; code 1001 is the user's cancel.
class AuthorizationError : public LocalizedError {
public:
    AuthorizationError(int code, QString description) : m_code(code), m_description(std::move(description)) {}
    int code() const { return m_code; }
    QString localizedDescription() const override { return m_description; }

private:
    int m_code;
    QString m_description;
};
inline constexpr int canceledCode = 1001;

// The platform's Apple ID authorization. Linux has none; when one is installed, the screens
// offer Apple sign-in.
class AppleAuthorizer {
public:
    virtual ~AppleAuthorizer() = default;
    // Runs one request; throws AuthorizationError.
    virtual QCoro::Task<Authorization> perform(Request request) = 0;
};
void installAuthorizer(std::shared_ptr<AppleAuthorizer> authorizer);
bool isAvailable();

inline constexpr const char *nonceAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";

// `length` characters drawn from the nonce alphabet with the system's secure random source.
QString randomNonce(int length);
// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QString &text);
// Full name, then e-mail; the nonce is the hash of `rawNonce`.
void configure(Request &request, const QString &rawNonce);
// Given, middle and family name joined by spaces; empty parts are left out.
QString formatName(const NameComponents &name);
// The credential of an outcome: the cancel becomes Cancelled, other failures pass on, an
// unusable credential is "account.apple.failed".
Credential makeCredential(const std::variant<Authorization, AuthorizationError> &outcome, const QString &rawNonce);

// Runs the installed authorizer with a new nonce; "account.apple.failed" when none is installed.
QCoro::Task<Credential> signIn();

// The body of "api/oauth/apple/native": the raw nonce, "email" and "full_name" only when present.
AccountService::StringBody nativeBody(const Credential &credential);

} // namespace halvern::AppleSignIn

namespace halvern::AccountService {
// Posts the credential to "api/oauth/apple/native" and reads the answer with an empty fallback name.
QCoro::Task<SignInAnswer> appleNativeSignIn(AppleSignIn::Credential credential);
} // namespace halvern::AccountService
