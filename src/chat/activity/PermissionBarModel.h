#pragma once

#include "ActivityRules.h"
#include "agent/core/PermissionCenter.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The pending permission request of one conversation, as the permission bar shows it. Keeps no
// state of its own: everything follows the broker, and answers go back to it by request id.
class PermissionBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationID READ conversationID WRITE setConversationID NOTIFY changed)
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY changed)
    Q_PROPERTY(QString requestID READ requestID NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // The detail cut in the middle, as the bar shows it until opened in full.
    Q_PROPERTY(QString shortDetail READ shortDetail NOTIFY changed)
    Q_PROPERTY(bool alwaysOffered READ alwaysOffered NOTIFY changed)
    Q_PROPERTY(QString alwaysHelp READ alwaysHelp NOTIFY changed)
    Q_PROPERTY(bool detailExpanded READ detailExpanded WRITE setDetailExpanded NOTIFY detailExpandedChanged)

public:
    explicit PermissionBarModel(QObject *parent = nullptr);
    // The broker to follow; the shared one unless set (tests use their own).
    void setPermissions(PermissionCenter *permissions);

    QString conversationID() const { return m_conversationID.toString(QUuid::WithoutBraces).toUpper(); }
    void setConversationID(const QString &id);
    bool hasRequest() const { return m_request.has_value(); }
    QString requestID() const;
    QString title() const;
    // Shown with control and bidirectional characters made visible.
    QString detail() const;
    QString shortDetail() const { return middleCutDetail(detail()); }
    bool alwaysOffered() const;
    QString alwaysHelp() const;
    // The detail is cut to three lines until the user opens it in full.
    bool detailExpanded() const { return m_detailExpanded; }
    void setDetailExpanded(bool expanded);

    // "once", "always" or "reject" for the shown request. "always" where it is not offered
    // answers nothing, so a stale binding can never save a rule the bar did not show.
    Q_INVOKABLE void reply(const QString &answer);

signals:
    void changed();
    void detailExpandedChanged();

private:
    void refresh();

    QPointer<PermissionCenter> m_permissions;
    QUuid m_conversationID;
    std::optional<PermissionRequest> m_request;
    bool m_detailExpanded = false;
};

} // namespace halvern
