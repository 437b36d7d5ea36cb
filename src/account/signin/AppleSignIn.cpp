/*
 * Carries a native Apple sign-in from a fresh nonce to the account service's parsed answer. An
 * installed authorizer performs the request, and its outcome becomes either a credential or an
 * exception. The request holds only the SHA-256 of the nonce, while the credential carries the raw
 * value, so a receiver can hash it and compare. An authorizer has to be installed before signIn()
 * is called, or the sign-in fails at once.
 */
#include "account/signin/AppleSignIn.h"

#include "account/ServiceRequest.h"
#include "agent/codetools/FileChangeStore.h"
#include "agent/codetools/FileText.h"
#include "model/account/AccountError.h"
#include "platform/i18n/Localization.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace halvern::AppleSignIn {

namespace {

// The static is built on first use and starts out null; both installing and reading go through
// this one reference.
std::shared_ptr<AppleAuthorizer> &installed()
{
    static std::shared_ptr<AppleAuthorizer> authorizer;
    return authorizer;
}

[[noreturn]] void throwAppleFailed()
{
    throw AccountError::message(localized(QStringLiteral("account.apple.failed")));
}

// Absent bytes and bytes that fail the strict decoding both come out as nullopt, which leaves
// callers a single failure case.
std::optional<QString> utf8Text(const std::optional<QByteArray> &bytes)
{
    return bytes ? CodeTools::decodeUtf8Strict(*bytes) : std::nullopt;
}

} // namespace

// Replaces the current authorizer; passing null makes isAvailable() false again.
void installAuthorizer(std::shared_ptr<AppleAuthorizer> authorizer)
{
    installed() = std::move(authorizer);
}

bool isAvailable()
{
    return installed() != nullptr;
}

QString randomNonce(int length)
{
    // The alphabet must have exactly 64 characters, since bounded(64) yields 0 to 63. Each
    // character then adds 6 random bits, so a length of 32 gives 192. A zero or negative length
    // gives an empty string, and qMax keeps the reservation from going negative.
    static const QLatin1StringView alphabet(nonceAlphabet);
    Q_ASSERT(alphabet.size() == 64);
    QString nonce;
    nonce.reserve(qMax(0, length));
    for (int i = 0; i < length; ++i)
        nonce += alphabet.at(QRandomGenerator::system()->bounded(64));
    return nonce;
}

QString sha256Hex(const QString &text)
{
    // The UTF-8 bytes are hashed, so whoever checks the raw nonce must encode it the same way.
    return hexByteStrings(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)).join(QString());
}

void configure(Request &request, const QString &rawNonce)
{
    request.requestedScopes = {QStringLiteral("fullName"), QStringLiteral("email")};
    request.nonce = sha256Hex(rawNonce);
}

QString formatName(const NameComponents &name)
{
    // Blank parts are dropped and the rest trimmed, so " A ", "  " and "B" give "A B" with no
    // double space. With nothing left the result is empty.
    QStringList parts;
    for (const QString &part : {name.givenName, name.middleName, name.familyName})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    return parts.join(u' ');
}

Credential makeCredential(const std::variant<Authorization, AuthorizationError> &outcome, const QString &rawNonce)
{
    if (const auto *error = std::get_if<AuthorizationError>(&outcome)) {
        // Cancellation gets its own exception type so that callers can drop it silently; other
        // errors are rethrown as they are.
        if (error->code() == canceledCode)
            throw Cancelled();
        throw *error;
    }
    const Authorization &authorization = std::get<Authorization>(outcome);
    if (!authorization.isAppleIDCredential)
        throwAppleFailed();
    // Both texts are required, and either one missing or undecodable fails the sign-in. Email and
    // name may be absent.
    const auto identityToken = utf8Text(authorization.identityToken);
    const auto authorizationCode = utf8Text(authorization.authorizationCode);
    if (!identityToken || !authorizationCode)
        throwAppleFailed();
    Credential credential;
    credential.identityToken = *identityToken;
    credential.authorizationCode = *authorizationCode;
    credential.userID = authorization.user;
    credential.email = authorization.email;
    if (authorization.fullName) {
        const QString name = formatName(*authorization.fullName);
        // A name made only of blank parts stays unset, so nativeBody leaves the key out instead of
        // sending an empty text.
        if (!name.isEmpty())
            credential.fullName = name;
    }
    credential.rawNonce = rawNonce;
    return credential;
}

QCoro::Task<Credential> signIn()
{
    // This copy keeps the authorizer alive through the wait, even if another is installed
    // meanwhile.
    const std::shared_ptr<AppleAuthorizer> authorizer = installed();
    if (!authorizer)
        throwAppleFailed();
    const QString rawNonce = randomNonce(32);
    Request request;
    configure(request, rawNonce);
    // The variant only needs some starting value: it is replaced by the returned outcome or the
    // caught error. Returned and thrown authorization errors thus take the same path through
    // makeCredential, while other exceptions pass straight to the caller.
    std::variant<Authorization, AuthorizationError> outcome = AuthorizationError(0, QString());
    try {
        outcome = co_await authorizer->perform(std::move(request));
    } catch (const AuthorizationError &error) {
        outcome = error;
    }
    co_return makeCredential(outcome, rawNonce);
}

AccountService::StringBody nativeBody(const Credential &credential)
{
    AccountService::StringBody body{{QStringLiteral("identity_token"), credential.identityToken},
                                    {QStringLiteral("authorization_code"), credential.authorizationCode},
                                    {QStringLiteral("nonce"), credential.rawNonce},
                                    {QStringLiteral("user"), credential.userID}};
    if (credential.email)
        body.insert(QStringLiteral("email"), *credential.email);
    if (credential.fullName)
        body.insert(QStringLiteral("full_name"), *credential.fullName);
    return body;
}

} // namespace halvern::AppleSignIn

namespace halvern::AccountService {

QCoro::Task<SignInAnswer> appleNativeSignIn(AppleSignIn::Credential credential)
{
    Request call{.path = QStringLiteral("api/oauth/apple/native"), .body = AppleSignIn::nativeBody(credential)};
    const nlohmann::json data = co_await request(std::move(call));
    co_return parseSignInAnswer(data, QString());
}

} // namespace halvern::AccountService
