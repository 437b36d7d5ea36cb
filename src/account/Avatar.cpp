/*
 * Downloads the account's picture and brings the store and the picture file in line with the
 * answer. fetchAvatar reduces an answer to one of three outcomes and refreshAvatar acts on two of
 * them: a picture replaces what is in memory and on disk, and a 404 clears both. With NoVerdict
 * neither is touched, so a failed request does not cost the user a picture fetched earlier.
 */
#include "account/Avatar.h"

#include "account/ServiceRequest.h"
#include "model/account/AccountStore.h"
#include "platform/net/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace halvern::AccountService {

QCoro::Task<AvatarOutcome> fetchAvatar(QString token)
{
    HttpRequest http;
    http.url = routeURL(QStringLiteral("workspace/api/avatar"));
    if (!http.url.isValid())
        co_return NoVerdict{};
    http.method = "GET";
    http.idleTimeout = std::chrono::seconds(20);
    http.maxBodyBytes = maxAvatarBytes;
    http.headers.set("Authorization", "Bearer " + token.toUtf8());
    HttpResponse response;
    try {
        response = co_await Http::fetch(std::move(http));
    } catch (const std::exception &) {
        co_return NoVerdict{}; // transport failure, time-out or a picture over the limit
    }
    if (response.status == 404)
        co_return NoPicture{};
    if (response.status == 200 && !response.body.isEmpty())
        co_return response.body;
    co_return NoVerdict{};
}

QCoro::Task<> refreshAvatar(AccountStore &store, QString token)
{
    // Read before the suspension: the session can change while the request is out, and the picture
    // would then be shown for the wrong account.
    const int epoch = store.sessionEpoch();
    const AvatarOutcome outcome = co_await fetchAvatar(token);
    if (store.sessionEpoch() != epoch)
        co_return;
    if (const auto *picture = std::get_if<QByteArray>(&outcome)) {
        store.setAvatarData(*picture);
        if (const auto path = store.avatarFilePath()) {
            QDir().mkpath(QFileInfo(*path).absolutePath());
            // QSaveFile replaces the target only on commit, so a short write leaves the earlier
            // file in place.
            QSaveFile file(*path);
            if (file.open(QIODevice::WriteOnly) && file.write(*picture) == picture->size())
                file.commit();
        }
    } else if (std::holds_alternative<NoPicture>(outcome)) {
        store.setAvatarData(std::nullopt);
        if (const auto path = store.avatarFilePath())
            QFile::remove(*path);
    }
}

} // namespace halvern::AccountService
