/*
 * Translates composer input into calls on the view and exposes view state to QML as plain strings,
 * booleans and variant lists. Nothing is cached: each getter asks the view again when read, and
 * the signals forwarded by setView tell bindings when to do so. Skill suggestions have their own
 * signal, and submit and pickSlashSkill work from the same suggestion list that the menu shows.
 */
#include "ComposerActions.h"

#include "ChatView.h"
#include "SlashSkillMatches.h"

#include <QVariantMap>

#include "model/records/ConversationRecord.h"
#include "model/values/ModelOption.h"
#include "model/values/RawEnum.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/AppTab.h"

namespace halvern {

void ComposerActions::setView(ChatView *view)
{
    if (m_view == view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view) {
        connect(m_view, &ChatView::canSendChanged, this, &ComposerActions::stateChanged);
        connect(m_view, &ChatView::corvinaMediaAvailableChanged, this, &ComposerActions::stateChanged);
        connect(m_view, &ChatView::selectedMessageIDsChanged, this, &ComposerActions::stateChanged);
        connect(m_view, &ChatView::sortedMessagesChanged, this, &ComposerActions::stateChanged);
        connect(m_view, &ChatView::pendingAttachmentsChanged, this, &ComposerActions::stateChanged);
        connect(m_view, &ChatView::preferencesChanged, this, &ComposerActions::stateChanged);
        // A draft change goes to the suggestions' own signal, so a keystroke by itself does not
        // make bindings rebuild the attachment list.
        connect(m_view, &ChatView::draftChanged, this, &ComposerActions::slashSkillMatchesChanged);
        connect(m_view, &ChatView::slashSkillsChanged, this, &ComposerActions::slashSkillMatchesChanged);
        if (ConversationRecord *conversation = m_view->conversation())
            connect(conversation, &ConversationRecord::permissionModeRawChanged, this, &ComposerActions::stateChanged);
    }
    emit viewChanged();
    emit stateChanged();
    emit slashSkillMatchesChanged();
}

bool ComposerActions::submit(bool composing)
{
    if (composing || !m_view)
        return false;
    const QList<Skill> matches = m_view->slashSkillMatches();
    // Suggestions come before the canSend test, so Return completes a skill even when sending is
    // not possible. The result is false because only the draft changed.
    if (!matches.isEmpty()) {
        m_view->setDraft(SlashSkills::completion(matches.first()));
        return false;
    }
    if (!m_view->canSend())
        return false;
    m_view->send();
    return true;
}

void ComposerActions::cancelEditing()
{
    if (!m_view)
        return;
    m_view->setEditingMessageID(std::nullopt);
    m_view->setDraft(QString());
    m_view->setIsComposerFocused(false);
}

bool ComposerActions::showsPhotoItem() const
{
    if (!m_view)
        return false;
    const std::optional<ModelOption> model = m_view->currentModel();
    return (model && model->supportsVision) || m_view->corvinaMediaAvailable();
}

bool ComposerActions::allSelected() const
{
    // Compares counts, not ids, so it relies on the selection holding only listed messages. With 3
    // messages, 3 selected gives true and 2 gives false; an empty list gives true, as 0 equals 0.
    return m_view && m_view->selectedCount() == m_view->sortedMessageCache().size();
}

void ComposerActions::toggleSelectAll()
{
    if (!m_view)
        return;
    if (allSelected())
        m_view->deselectAll();
    else
        m_view->selectAll();
}

bool ComposerActions::hasProvider() const
{
    return m_view && m_view->currentProvider() != nullptr;
}

void ComposerActions::openSettings()
{
    if (!m_view || !m_view->environment().defaults)
        return;
    // The prompt is about a missing model: the window opens where providers are added.
    m_view->environment().defaults->setString(settingsTabKey, QStringLiteral("providers"));
    // Written second, so that whatever reacts to this key already finds the providers pane stored.
    m_view->environment().defaults->setString(activeTabKey, rawValue(AppTab::settings));
}

QString ComposerActions::permissionMode() const
{
    return rawValue(m_view ? m_view->effectivePermissionMode() : AgentPermissionMode::manual);
}

bool ComposerActions::showsBypassBanner() const
{
    return m_view && bypassesPrompts(m_view->effectivePermissionMode());
}

QVariantList ComposerActions::pendingAttachments() const
{
    QVariantList out;
    if (!m_view)
        return out;
    // QML receives copies as maps, so the list has to be read again after stateChanged to show
    // later changes.
    for (const PendingChatAttachment &attachment : m_view->pendingAttachments())
        out.append(QVariantMap{{QStringLiteral("id"), attachment.id.toString(QUuid::WithoutBraces).toUpper()},
                               {QStringLiteral("kind"), attachment.kind},
                               {QStringLiteral("name"), attachment.name}});
    return out;
}

QVariantList ComposerActions::slashSkillMatches() const
{
    QVariantList out;
    if (!m_view)
        return out;
    for (const Skill &skill : m_view->slashSkillMatches())
        out.append(QVariantMap{{QStringLiteral("name"), skill.name}, {QStringLiteral("description"), skill.description}});
    return out;
}

void ComposerActions::pickSlashSkill(const QString &name)
{
    if (!m_view)
        return;
    // Searches the current suggestions, so a name that dropped out since the menu was drawn is
    // ignored. The first skill with the name wins.
    for (const Skill &skill : m_view->slashSkillMatches()) {
        if (skill.name == name) {
            m_view->pickSlashSkill(skill);
            return;
        }
    }
}

QString ComposerActions::conversationID() const
{
    return m_view && m_view->conversation() ? m_view->conversation()->idText() : QString();
}

} // namespace halvern
