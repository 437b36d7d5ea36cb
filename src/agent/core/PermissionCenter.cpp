/*
 * Parks tool calls until the user decides, and resumes each with one answer. ask() files the
 * request in two tables, by conversation for the views and by request id for the one-shot answer,
 * then suspends; reply() clears both entries and sets that answer. A newer request in the
 * conversation, a reused id and a cancelled token all end through reply() with reject. The methods
 * taking text serve the views and convert ids and answers.
 */
#include "agent/core/PermissionCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <memory>

namespace halvern {

namespace {
QString idText(const QUuid &id)
{
    // QUuid prints lower case, while ids given to the views are upper case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

QString permissionTitleKey(const QString &toolName, bool dangerous)
{
    if (dangerous)
        return QStringLiteral("agent.permission.dangerous.title");
    // For example, "shell" gives "agent.permission.shell.title".
    return QStringLiteral("agent.permission.") + toolName + QStringLiteral(".title");
}

PermissionCenter::PermissionCenter(QObject *parent)
    : QObject(parent)
{
}

PermissionCenter &PermissionCenter::shared()
{
    static PermissionCenter *instance = new PermissionCenter(); // never destroyed while running
    return *instance;
}

QCoro::Task<PermissionReply> PermissionCenter::ask(PermissionRequest request, CancelToken token)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (token.isCancelled())
        co_return PermissionReply::reject;

    // This must come before the inserts: overwriting the conversation's entry would leave the
    // earlier call waiting with nothing shown to answer. The optional holds a copy, so its id
    // outlives the erase in reply().
    if (const std::optional<PermissionRequest> earlier = pendingRequest(request.conversationID))
        reply(PermissionReply::reject, earlier->id);
    // A reused id must not orphan the call already waiting under it.
    if (m_continuations.contains(request.id))
        reply(PermissionReply::reject, request.id);

    OneShot<PermissionReply> answer;
    m_continuations.insert(request.id, answer);
    m_pending.insert(request.conversationID, request);
    // Both tables are filled by now, so a slot that reads or answers the request at once finds it.
    emit pendingRequestChanged(request.conversationID);
    emit pendingChanged();

    // Cancelling the waiting turn withdraws the request through the main thread. The handler
    // lives as long as this wait.
    const auto handlerScope = std::make_unique<QObject>();
    QPointer<PermissionCenter> self(this);
    const QUuid id = request.id;
    token.onCancel(handlerScope.get(), [self, id] {
        if (!self)
            return;
        // Queued, so the rejection runs from this object's event loop, not inside the cancelling
        // call. If the user has answered meanwhile, the id is unknown and reply() returns.
        QMetaObject::invokeMethod(
            self.data(), [self, id] {
                if (self)
                    self->reply(PermissionReply::reject, id);
            },
            Qt::QueuedConnection);
    });

    const PermissionReply result = co_await answer.wait();
    co_return result;
}

void PermissionCenter::reply(PermissionReply reply, const QUuid &requestIDRef)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QUuid requestID = requestIDRef; // the caller's reference may point into m_pending
    const auto found = m_continuations.find(requestID);
    if (found == m_continuations.end())
        return;
    // Removed before any signal goes out, so a slot that answers the same id again finds nothing.
    OneShot<PermissionReply> answer = found.value();
    m_continuations.erase(found);

    QList<QUuid> cleared;
    // The table is keyed by conversation, so the request is found by scanning for its id.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->id == requestID) {
            cleared.append(it.key());
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // Signals wait until the loop ends, because a slot may change m_pending and invalidate the
    // iterator.
    for (const QUuid &conversation : cleared)
        emit pendingRequestChanged(conversation);
    if (!cleared.isEmpty())
        emit pendingChanged();
    // Set last, so whoever resumes finds the tables already cleared.
    answer.set(reply);
}

std::optional<PermissionRequest> PermissionCenter::pendingRequest(const QUuid &conversationID) const
{
    const auto it = m_pending.constFind(conversationID);
    if (it == m_pending.constEnd())
        return std::nullopt;
    return *it;
}

QStringList PermissionCenter::pendingConversationIDs() const
{
    QStringList ids;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
        ids.append(idText(it.key()));
    // QHash has no fixed order; sorting keeps the list stable.
    ids.sort();
    return ids;
}

bool PermissionCenter::hasPendingRequest(const QString &conversationID) const
{
    return m_pending.contains(QUuid::fromString(conversationID));
}

QVariantMap PermissionCenter::pendingRequestMap(const QString &conversationID) const
{
    const std::optional<PermissionRequest> request = pendingRequest(QUuid::fromString(conversationID));
    if (!request)
        return {};
    return {
        { QStringLiteral("id"), idText(request->id) },
        { QStringLiteral("conversationID"), idText(request->conversationID) },
        { QStringLiteral("callID"), request->callID },
        { QStringLiteral("toolName"), request->toolName },
        { QStringLiteral("titleKey"), request->titleKey },
        { QStringLiteral("detail"), request->detail },
        { QStringLiteral("ruleTool"), request->sessionRule.tool },
        { QStringLiteral("rulePattern"), request->sessionRule.pattern },
    };
}

void PermissionCenter::replyTo(const QString &requestID, const QString &answer)
{
    // Matching is exact: "Once" or other text leaves this empty and the request keeps waiting.
    std::optional<PermissionReply> parsed;
    if (answer == QLatin1String("once"))
        parsed = PermissionReply::once;
    else if (answer == QLatin1String("always"))
        parsed = PermissionReply::always;
    else if (answer == QLatin1String("reject"))
        parsed = PermissionReply::reject;
    if (parsed)
        reply(*parsed, QUuid::fromString(requestID));
}

} // namespace halvern
