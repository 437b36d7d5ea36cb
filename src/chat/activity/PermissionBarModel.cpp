/*
 * Mirrors one conversation's pending request out of a PermissionCenter into values that QML can
 * bind to. A signal from the center, a change of center and a change of conversation all lead to
 * refresh(), which reads the request again and signals only when it differs from the stored copy.
 * The text getters compute from that copy on every read, and reply() sends the answer back under
 * the copy's id.
 */
#include "PermissionBarModel.h"

#include "ActivityRules.h"
#include "model/store/Record.h"

namespace halvern {

PermissionBarModel::PermissionBarModel(QObject *parent) : QObject(parent)
{
    setPermissions(&PermissionCenter::shared());
}

void PermissionBarModel::setPermissions(PermissionCenter *permissions)
{
    if (m_permissions)
        disconnect(m_permissions, nullptr, this, nullptr);
    m_permissions = permissions;
    if (m_permissions)
        connect(m_permissions, &PermissionCenter::pendingRequestChanged, this, [this](const QUuid &conversationID) {
            if (conversationID == m_conversationID)
                refresh();
        });
    refresh();
}

void PermissionBarModel::setConversationID(const QString &id)
{
    // Text that is not a UUID parses to the null id, with which refresh() drops any shown request.
    const QUuid parsed(id);
    if (parsed == m_conversationID)
        return;
    m_conversationID = parsed;
    refresh();
}

void PermissionBarModel::refresh()
{
    std::optional<PermissionRequest> request;
    if (m_permissions && !m_conversationID.isNull())
        request = m_permissions->pendingRequest(m_conversationID);
    if (request == m_request)
        return;
    // A new request starts with its detail cut again.
    const bool other = !request || !m_request || request->id != m_request->id;
    m_request = request;
    // m_request is already replaced here, so a slot on this signal reads the new request. The same
    // id with altered detail text keeps the expansion; a different id, or a request that ends,
    // folds it.
    if (other && m_detailExpanded) {
        m_detailExpanded = false;
        emit detailExpandedChanged();
    }
    emit changed();
}

QString PermissionBarModel::requestID() const
{
    return m_request ? Record::uuidText(m_request->id) : QString();
}

QString PermissionBarModel::title() const
{
    return m_request ? permissionBarTitle(*m_request) : QString();
}

QString PermissionBarModel::detail() const
{
    return m_request ? visibleControlCharacters(m_request->detail) : QString();
}

bool PermissionBarModel::alwaysOffered() const
{
    return m_request && permissionAlwaysOffered(*m_request);
}

QString PermissionBarModel::alwaysHelp() const
{
    return m_request ? permissionAlwaysHelp(*m_request) : QString();
}

void PermissionBarModel::setDetailExpanded(bool expanded)
{
    if (expanded == m_detailExpanded)
        return;
    m_detailExpanded = expanded;
    emit detailExpandedChanged();
}

void PermissionBarModel::reply(const QString &answer)
{
    if (!m_request || !m_permissions)
        return;
    // "Always" is answered only where the bar offers it.
    if (answer == QLatin1String("always") && !permissionAlwaysOffered(*m_request))
        return;
    m_permissions->replyTo(requestID(), answer);
}

} // namespace halvern
