/*
 * Brings a role's reference images on the service up to date: removals first, then uploads, then a
 * forced refresh of the library. The counts go into a progress object shared with the caller, so
 * they can still be read after an exception has ended the run.
 */
#include "roleplay/store/RoleplayStore.h"

#include "account/AccountSession.h"
#include "providers/APIError.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/store/RoleplayServiceCall.h"

namespace halvern {

QCoro::Task<> RoleplayStore::syncReferences(QString roleID, QList<QByteArray> added, QStringList removed,
                                            std::shared_ptr<ReferenceSyncProgress> progress)
{
    // A caller that does not want the counts may pass null.
    if (!progress)
        progress = std::make_shared<ReferenceSyncProgress>();
    if (added.isEmpty() && removed.isEmpty())
        co_return;
    const QString rolePath = QStringLiteral("roles/") + RoleplayAPI::idSegment(roleID) + QStringLiteral("/references");
    // One request at a time; the first failure ends the whole run, keeping what went before.
    for (const QString &referenceID : std::as_const(removed)) {
        const auto remove = roleplayServiceCall(rolePath + QLatin1Char('/') + RoleplayAPI::idSegment(referenceID),
                                                "DELETE", std::nullopt);
        QCoro::Task<JSONObject> removing = m_account.authorizedRequest<JSONObject>(remove);
        co_await std::move(removing);
        // Counted only after the answer: if the second of three removals fails, this stands at 1
        // and no upload has started.
        ++progress->removed;
    }
    for (const QByteArray &jpeg : std::as_const(added)) {
        JSONObject body = JSONObject::object();
        setString(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()), "image", body);
        const auto upload = roleplayServiceCall(rolePath, "POST", std::move(body));
        QCoro::Task<JSONObject> uploading = m_account.authorizedRequest<JSONObject>(upload);
        const JSONObject answer = co_await std::move(uploading);
        // The service holds the picture now, whatever its answer says.
        ++progress->added;
        // An answer without the reference or its id ends the run here, with this upload already
        // counted.
        const JSONObject reference = RoleplayAPI::requiredObject(answer, "reference");
        if (!jsonOptionalString("id", reference))
            throw APIError(APIError::Case::invalidResponse);
    }
    // Forced, because a plain refresh returns at once when the library is already loaded.
    QCoro::Task<> refreshing = refresh(true);
    co_await std::move(refreshing);
}

} // namespace halvern
