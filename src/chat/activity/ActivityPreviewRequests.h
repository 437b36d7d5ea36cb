#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Sample permission requests for the activity preview (tools/screenshot), placed in the shared
// broker as the agent's permission gate would.
class ActivityPreviewRequests : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void ask(const QString &conversationID, const QString &callID, const QString &toolName,
                         const QString &detail, const QString &pattern);
};

} // namespace halvern
