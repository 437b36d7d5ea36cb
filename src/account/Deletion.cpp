#include "account/Deletion.h"

#include "account/AccountSession.h"
#include "account/ServiceRequest.h"

#include <cmath>

namespace halvern {

namespace AccountService {

QCoro::Task<bool> isDeletionAvailable()
{
    try {
        Request call{.path = QStringLiteral("api/status")};
        const nlohmann::json data = co_await request(std::move(call));
        const auto it = data.find("account_deletion_grace_days");
        if (it == data.end() || !it->is_number())
            co_return false;
        co_return std::trunc(it->get<double>()) > 0;
    } catch (const std::exception &) {
        // A service that cannot be asked offers no deletion.
        co_return false;
    }
}

} // namespace AccountService

QCoro::Task<> AccountSession::deleteAccount()
{
    const int epoch = m_store.sessionEpoch();
    const quint64 generation = m_store.sessionGeneration();
    m_store.ensureNoActiveGeneration();
    const QString token = KeychainStore::read(AccountStore::accessTokenKey);
    if (token.isEmpty())
        throw AccountError(AccountError::Kind::sessionExpired);
    // The body is fixed: the phrase the user typed never leaves the machine.
    const auto send = [](QString bearer) -> QCoro::Task<> {
        AccountService::Request call{.path = QStringLiteral("api/user/self/deletion"),
                                     .token = bearer,
                                     .body = AccountService::StringBody{{QStringLiteral("confirm"), QStringLiteral("true")}}};
        co_await AccountService::request(std::move(call));
    };
    bool unauthorized = false;
    try {
        co_await send(token);
    } catch (const AccountError &error) {
        if (error.kind() != AccountError::Kind::unauthorized)
            throw;
        unauthorized = true;
    }
    if (unauthorized) {
        // The confirmation was given for the account signed in when it was typed; the renewal
        // refuses a session replaced meanwhile, so another account's token never carries it.
        const QString renewed = co_await renewedToken(token, epoch, generation);
        co_await send(renewed);
    }
    // A sign-out, perhaps followed by another sign-in, happened while the request was out: the
    // deleted account's session is already gone, and the newer one is not this deletion's to end.
    if (m_store.sessionGeneration() == generation)
        m_store.clearSession();
}

} // namespace halvern
