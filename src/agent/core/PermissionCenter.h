#pragma once

#include "model/values/AgentPermission.h"
#include "platform/async/CancelToken.h"
#include "platform/async/OneShot.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace halvern {

// The user's answer to a permission request: run this call, run it and save the request's
// rule, or do not run it.
enum class PermissionReply { once, always, reject };

// A call that waits for the user's decision.
struct PermissionRequest {
    QUuid id;
    QUuid conversationID;
    QString callID;
    QString toolName;
    QString titleKey; // "agent.permission.<tool>.title" or "agent.permission.dangerous.title"
    QString detail;   // the tool's summary of the call, else its raw JSON arguments
    PermissionRule sessionRule; // what "always" saves: the tool with the call's rule key

    friend bool operator==(const PermissionRequest &, const PermissionRequest &) = default;
};

// The localisation key of a permission prompt's title.
QString permissionTitleKey(const QString &toolName, bool dangerous);

// The one broker between the permission gate and the permission bar. A run that needs a
// decision suspends in ask() until reply() answers it; at most one request waits per
// conversation, and every waiting call is resumed exactly once. Main thread only.
class PermissionCenter : public QObject {
    Q_OBJECT
    // Conversation ids (upper-case UUID text) that have a request waiting.
    Q_PROPERTY(QStringList pendingConversationIDs READ pendingConversationIDs NOTIFY pendingChanged)

public:
    explicit PermissionCenter(QObject *parent = nullptr);
    // The shared broker, made on first use and kept until the program ends.
    static PermissionCenter &shared();

    // Suspends until the request is answered. A second request in the same conversation
    // rejects the first; a cancelled `token` withdraws the request with reject (at once when it
    // is already cancelled, in which case nothing becomes pending). Never fails.
    QCoro::Task<PermissionReply> ask(PermissionRequest request, CancelToken token = {});
    // Answers the request with this id; later answers, and answers to unknown ids, do nothing.
    void reply(PermissionReply reply, const QUuid &requestID);

    std::optional<PermissionRequest> pendingRequest(const QUuid &conversationID) const;
    QStringList pendingConversationIDs() const;

    // For the views: the waiting request of a conversation as a map (empty when none), and an
    // answer given as "once", "always" or "reject".
    Q_INVOKABLE bool hasPendingRequest(const QString &conversationID) const;
    Q_INVOKABLE QVariantMap pendingRequestMap(const QString &conversationID) const;
    Q_INVOKABLE void replyTo(const QString &requestID, const QString &reply);

signals:
    void pendingChanged();
    void pendingRequestChanged(const QUuid &conversationID);

private:
    QHash<QUuid, PermissionRequest> m_pending;                  // by conversation
    QHash<QUuid, OneShot<PermissionReply>> m_continuations;     // by request
};

} // namespace halvern
