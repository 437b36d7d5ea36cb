/*
 * Derives the toolbar's state from the current view on each read and keeps no copy of its own.
 * setView funnels four view signals into one stateChanged, which makes bindings read every derived
 * property again. Without a view, the getters fall back to hidden, disabled or default values and
 * the actions do nothing.
 */
#include "ChatToolbarModel.h"

#include "chat/controller/ChatView.h"
#include "model/records/ConversationRecord.h"

namespace halvern {

ChatToolbarModel::ChatToolbarModel(QObject *parent) : QObject(parent) {}

void ChatToolbarModel::setView(ChatView *view)
{
    if (view == m_view)
        return;
    // Without this the former view would keep raising stateChanged here after being replaced.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view) {
        connect(m_view, &ChatView::sortedMessagesChanged, this, &ChatToolbarModel::stateChanged);
        connect(m_view, &ChatView::isSelectingMessagesChanged, this, &ChatToolbarModel::stateChanged);
        connect(m_view, &ChatView::generationChanged, this, &ChatToolbarModel::stateChanged);
        // The chat mode and the code panel's visibility are user defaults, also changed elsewhere.
        connect(m_view, &ChatView::preferencesChanged, this, &ChatToolbarModel::stateChanged);
    }
    // Emitted after the pointer and connections are in place, so handlers already read the new
    // view.
    emit viewChanged();
    emit stateChanged();
}

bool ChatToolbarModel::showsSelectionToggle() const
{
    return m_view && (!m_view->sortedMessageCache().isEmpty() || m_view->isSelectingMessages());
}

bool ChatToolbarModel::selectionToggleEnabled() const
{
    return m_view && !m_view->sortedMessageCache().isEmpty() && !m_view->isGenerating();
}

QString ChatToolbarModel::selectionSymbol() const
{
    return m_view && m_view->isSelectingMessages() ? QStringLiteral("xmark") : QStringLiteral("checkmark.circle");
}

QString ChatToolbarModel::selectionLabelKey() const
{
    return m_view && m_view->isSelectingMessages() ? QStringLiteral("chat.select.exit")
                                                   : QStringLiteral("chat.select.messages");
}

bool ChatToolbarModel::showsCodePanelToggle() const
{
    return m_view && m_view->macChatModeRaw() == u"code";
}

QString ChatToolbarModel::codePanelLabelKey() const
{
    return m_view && !m_view->showsCodePanel() ? QStringLiteral("codePanel.show") : QStringLiteral("codePanel.hide");
}

void ChatToolbarModel::toggleSelectionMode()
{
    // The rule is checked again because a call can arrive whatever the button shows, for example
    // while a reply is generating. It also implies a non-null view for the next line.
    if (selectionToggleEnabled())
        m_view->toggleSelectionMode();
}

void ChatToolbarModel::openOptions()
{
    if (m_view)
        m_view->openOptions();
}

void ChatToolbarModel::toggleCodePanel()
{
    if (m_view)
        m_view->toggleCodePanel();
}

} // namespace halvern
