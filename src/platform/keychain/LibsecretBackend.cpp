/*
 * Stores, reads and deletes secrets through libsecret's blocking calls, with the service and the
 * account as the attributes that identify an item. Each operation passes both as UTF-8 and hands a
 * reported GError to statusFor(), which logs it, frees it and gives the status to return. The
 * query's dataProtection flag and the last parameter of add() have no effect here.
 */
#include "platform/keychain/LibsecretBackend.h"

#include "platform/log/Log.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace halvern {

namespace {

// The schema's name takes part in matching, so changing it would leave items stored earlier
// unfound. The attribute names must equal those passed in the calls below, and the null name ends
// the list.
const SecretSchema *schema()
{
    static const SecretSchema s = {
        "Osterby.HalvernAI.ProviderKeys",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Maps a libsecret failure to a status; the message never holds the secret itself.
qint32 statusFor(GError *error, const char *operation)
{
    // Any error other than a locked store is reported as notAvailable.
    qint32 status = SecretStatus::notAvailable;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        status = SecretStatus::interactionNotAllowed;
    qCWarning(persistenceLog).noquote() << "Keychain" << operation << "failed:" << QString::fromUtf8(error->message);
    // The error is freed here, so callers must not touch it after this call.
    g_error_free(error);
    return status;
}

} // namespace

SecretBackend::Lookup LibsecretBackend::copyMatching(const SecretQuery &query)
{
    // These arrays own the bytes that constData() points to, so they must live until the call
    // returns.
    const QByteArray service = query.service.toUtf8();
    const QByteArray account = query.account.toUtf8();
    GError *error = nullptr;
    SecretValue *value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.constData(),
                                                            "account", account.constData(), nullptr);
    // Tested before the value, because a null value is returned both on failure and when nothing
    // matches.
    if (error)
        return {statusFor(error, "lookup"), std::nullopt};
    if (!value)
        return {SecretStatus::itemNotFound, std::nullopt};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // Copies the bytes before the value that owns them is released; the explicit length keeps any
    // zero bytes inside.
    QByteArray data(bytes, qsizetype(length));
    secret_value_unref(value);
    return {SecretStatus::success, data};
}

qint32 LibsecretBackend::add(const SecretQuery &query, const QByteArray &data, bool)
{
    const QByteArray service = query.service.toUtf8();
    const QByteArray account = query.account.toUtf8();
    const QByteArray label = QStringLiteral("HalvernAI: %1").arg(query.account).toUtf8();
    SecretValue *value = secret_value_new(data.constData(), data.size(), "text/plain");
    GError *error = nullptr;
    // Storing under the same attributes replaces the earlier item in one step.
    const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                              value, nullptr, &error, "service", service.constData(),
                                                              "account", account.constData(), nullptr);
    // Releases our own reference on success and on failure alike, hence before the error is
    // examined.
    secret_value_unref(value);
    if (error)
        return statusFor(error, "save");
    return stored ? SecretStatus::success : SecretStatus::notAvailable;
}

qint32 LibsecretBackend::deleteItems(const SecretQuery &query)
{
    const QByteArray service = query.service.toUtf8();
    const QByteArray account = query.account.toUtf8();
    GError *error = nullptr;
    // The result, which tells whether anything was removed, is not used: deleting an absent item
    // counts as success.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.constData(), "account",
                               account.constData(), nullptr);
    if (error)
        return statusFor(error, "delete");
    return SecretStatus::success;
}

} // namespace halvern
