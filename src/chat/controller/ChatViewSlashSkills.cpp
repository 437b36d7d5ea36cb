#include "ChatView.h"

#include "SlashSkillMatches.h"

#include "model/records/ConversationRecord.h"

#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"

namespace halvern {

void ChatView::setSlashSkills(QList<Skill> skills)
{
    if (m_slashSkills == skills)
        return;
    m_slashSkills = std::move(skills);
    emit slashSkillsChanged();
}

QList<Skill> ChatView::slashSkillMatches() const
{
    return SlashSkills::matches(m_draft, m_slashSkills);
}

void ChatView::pickSlashSkill(const Skill &skill)
{
    setDraft(SlashSkills::completion(skill));
    setIsComposerFocused(true);
}

void ChatView::updateSlashSkills()
{
    const bool command = SlashSkills::isCommand(m_draft);
    if (!command) {
        m_slashSkillsRead = false;
        setSlashSkills({});
        return;
    }
    // One reading of the library per command being typed (an empty library too); a reading
    // under way serves the keystrokes that follow it.
    if (m_slashSkillsRead || m_loadingSlashSkills)
        return;
    m_loadingSlashSkills = true;
    // The library reads skill folders from disk, so it is read off the main thread.
    std::function<QList<Skill>()> loader = m_env.enabledSkills ? m_env.enabledSkills : &Skill::enabledSkills;
    QPointer<ChatView> self(this);
    launchDetached(
        [self, loader](CancelToken) -> QCoro::Task<> {
            QList<Skill> loaded;
            try {
                QCoro::Task<QList<Skill>> reading = inBackground(loader);
                loaded = co_await reading;
            } catch (...) {
                if (self)
                    self->m_loadingSlashSkills = false;
                throw;
            }
            if (!self)
                co_return;
            self->m_loadingSlashSkills = false;
            // The user may have left the command while the library was read.
            if (SlashSkills::isCommand(self->m_draft)) {
                self->m_slashSkillsRead = true;
                self->setSlashSkills(loaded);
            }
        },
        QStringLiteral("slash skills"));
}

} // namespace halvern
