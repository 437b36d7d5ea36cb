/*
 * Builds a permission request from plain strings and puts it to the shared permission center,
 * leaving the answer unused.
 */
#include "ActivityPreviewRequests.h"

#include "agent/core/PermissionCenter.h"

namespace halvern {

namespace {

QCoro::Task<> waitForAnswer(PermissionRequest request)
{
    co_await PermissionCenter::shared().ask(std::move(request));
}

} // namespace

void ActivityPreviewRequests::ask(const QString &conversationID, const QString &callID, const QString &toolName,
                                  const QString &detail, const QString &pattern)
{
    PermissionRequest request;
    request.id = QUuid::createUuid();
    // Text that is no valid UUID gives a null id.
    request.conversationID = QUuid(conversationID);
    request.callID = callID;
    request.toolName = toolName;
    request.titleKey = permissionTitleKey(toolName, false);
    request.detail = detail;
    request.sessionRule = PermissionRule{toolName, pattern};
    // The task is dropped, not awaited: the coroutine runs on by itself and owns the request.
    waitForAnswer(std::move(request));
}

} // namespace halvern
