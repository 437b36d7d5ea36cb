#pragma once

#include "agent/core/PermissionCenter.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>

#include <optional>

namespace halvern::test {

// A shell permission request of `conversation` for the call `callID`.
inline PermissionRequest shellPermissionRequest(const QUuid &conversation, const QString &callID,
                                                const QString &titleKey, const QString &detail,
                                                const QString &pattern)
{
    PermissionRequest r;
    r.id = QUuid::createUuid();
    r.conversationID = conversation;
    r.callID = callID;
    r.toolName = QStringLiteral("shell");
    r.titleKey = titleKey;
    r.detail = detail;
    r.sessionRule = {QStringLiteral("shell"), pattern};
    return r;
}

// Starts an ask that stays suspended in the broker, and records its answer and how often it resumed.
struct Asker {
    std::optional<PermissionReply> reply;
    int resumed = 0;
    QCoro::Task<> start(PermissionCenter &center, PermissionRequest request, CancelToken token = {})
    {
        const PermissionReply answer = co_await center.ask(std::move(request), token);
        reply = answer;
        ++resumed;
    }
};

} // namespace halvern::test
