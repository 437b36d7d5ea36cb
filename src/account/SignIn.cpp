/*
 * Turns typed credentials into request bodies and the service's JSON answers into SignInAnswer
 * values. A login goes from credentialsBody() to authenticate(), which posts the body through
 * request() and hands the data to parseSignInAnswer(); its failures leave as exceptions. The two
 * e-mail verification calls stand apart from that path: one reads the status route, the other asks
 * for a code. No state is kept between calls.
 */
#include "account/SignIn.h"

#include "model/account/AccountError.h"
#include "model/account/JsonNumber.h"

namespace halvern::AccountService {

namespace {

// A missing key, a value of another type and "" all come back as nullopt, so callers have one case
// to handle. Text of spaces alone still counts as present.
std::optional<QString> nonEmptyText(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

StringBody credentialsBody(const QString &username, const QString &password, const QString &email,
                           const QString &verificationCode)
{
    StringBody body{{QStringLiteral("username"), username.trimmed()}, {QStringLiteral("password"), password}};
    if (const QString trimmed = email.trimmed(); !trimmed.isEmpty())
        body.insert(QStringLiteral("email"), trimmed);
    if (const QString trimmed = verificationCode.trimmed(); !trimmed.isEmpty())
        body.insert(QStringLiteral("verification_code"), trimmed);
    return body;
}

SignInAnswer parseSignInAnswer(const nlohmann::json &data, const QString &fallbackUsername)
{
    if (!data.is_object())
        throw AccountError(AccountError::Kind::twoFactorRequired);
    const auto token = nonEmptyText(data, "access_token");
    if (!token)
        throw AccountError(AccountError::Kind::twoFactorRequired);
    SignInAnswer answer;
    answer.accessToken = *token;
    answer.username = fallbackUsername;
    const auto user = data.find("user");
    // Without a usable "user" object the sign-in still succeeds: the name stays the fallback and
    // userID stays unset.
    if (user != data.end() && user->is_object() && !user->empty()) {
        answer.username = nonEmptyText(*user, "username").value_or(fallbackUsername);
        answer.userID = integerMember("id", *user);
    }
    const auto cancelled = data.find("deletion_cancelled");
    answer.deletionCancelled = cancelled != data.end() && cancelled->is_boolean() && cancelled->get<bool>();
    return answer;
}

QCoro::Task<SignInAnswer> authenticate(QString path, StringBody body)
{
    // Read before the body is moved into the call below, which leaves nothing dependable to read
    // afterwards.
    const QString fallback = body.value(QStringLiteral("username"));
    // Named, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
    Request call{.path = path, .body = std::move(body)};
    const nlohmann::json data = co_await request(std::move(call));
    co_return parseSignInAnswer(data, fallback);
}

QCoro::Task<bool> isEmailVerificationEnabled()
{
    try {
        Request call{.path = QStringLiteral("api/status")};
        const nlohmann::json data = co_await request(std::move(call));
        const auto it = data.find("email_verification");
        // Only an explicit false switches the code off: a missing key or the string "false" still
        // gives true.
        co_return it == data.end() || !it->is_boolean() || it->get<bool>();
    } catch (const std::exception &) {
        // A service that cannot be asked counts as one that wants a code.
        co_return true;
    }
}

QCoro::Task<> sendVerificationCode(QString address)
{
    Request call{.path = QStringLiteral("api/verification?email=") + strictQueryValue(address)};
    co_await request(std::move(call));
}

} // namespace halvern::AccountService
