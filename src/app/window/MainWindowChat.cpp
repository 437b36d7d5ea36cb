/*
 * Builds the state of a chat screen for a conversation this window has loaded and starts its
 * on-appear work without waiting for it; an id that matches none gives null.
 */
#include "app/window/MainWindowModel.h"

#include "chat/controller/ChatEnvironment.h"
#include "chat/controller/ChatView.h"
#include "model/records/ConversationRecord.h"
#include "platform/async/TaskHandle.h"

#include <QPointer>
#include <QQmlEngine>

namespace halvern {

ChatView *MainWindowModel::makeChatView(const QString &conversationID)
{
    ConversationRecord *conversation = findConversation(QUuid::fromString(conversationID));
    if (!conversation)
        return nullptr;
    auto *view = new ChatView(m_context, conversation, ChatEnvironment::production());
    // No parent is passed, so the engine may collect the view once script lets go of it.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::JavaScriptOwnership);
    // Stale placeholders, the list and missing costs, once per screen shown.
    QPointer<ChatView> screen(view);
    launchDetached(
        [screen](CancelToken) -> QCoro::Task<> {
            // The guarded pointer is null if the view was destroyed before this body ran.
            if (!screen)
                co_return;
            QCoro::Task<> appear = screen->onAppear();
            co_await appear;
        },
        QStringLiteral("chat screen appear"));
    return view;
}

} // namespace halvern
