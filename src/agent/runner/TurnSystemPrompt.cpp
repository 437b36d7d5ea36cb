// The system prompt of one agent turn: the conversation's prompt and the agent's fixed blocks.
#include "agent/runner/AgentRunner.h"

#include "agent/skills/Skill.h"
#include "agent/skills/SkillPrompts.h"
#include "model/records/MessageRecord.h"
#include "platform/i18n/Localization.h"

namespace halvern {

namespace {

// Separates blocks with one blank line: "A" then "B" gives "A\n\nB". An empty prompt becomes the
// block itself, so the text never starts with blank lines.
void appendBlock(QString &prompt, const QString &block)
{
    if (prompt.isEmpty())
        prompt = block;
    else
        prompt += QStringLiteral("\n\n") + block;
}

QString projectBlock(const QString &folder)
{
    return QStringLiteral("<workspace>\nYou are working in the user's project folder: ") + folder
        + QStringLiteral(
               "\nFile tools (read, list, glob, grep, write, edit) take paths relative to it and cannot leave it; "
               "`shell` runs commands there. Explore before changing code, prefer `edit` for small changes, and run "
               "the project's build or tests with `shell` to check your work when that is practical. Keep the user "
               "informed of what you changed.\n</workspace>");
}

QString homeShellBlock()
{
    return QStringLiteral(
        "<workspace>\nNo project folder is selected. `shell` runs commands in the user's home folder (~), which is "
        "fine for installing tools or checking the environment. File tools (read, write, edit\u2026) are unavailable "
        "until the user chooses a project folder with the folder button below the input box; ask them to if the "
        "task needs to work on a project's files.\n</workspace>");
}

// This text only informs the model about plan mode; building it changes no permission.
QString planReminder()
{
    return QStringLiteral(
        "<system-reminder>\nPlan mode is active. You may read and research, but you must not modify files. The shell "
        "tool only runs read-only commands inside the project (git status/log/diff/show, ls, cat, grep, find\u2026) "
        "without pipes or redirection; anything else is refused. Discuss and produce a plan; the user will switch "
        "modes when they want changes made.\n</system-reminder>");
}

// The block of the skill named by a slash command at the start of the newest user message.
std::optional<QString> invocationBlock(const QList<QPointer<MessageRecord>> &history)
{
    // Walks back from the newest record to the last user message. Replies and tool records after
    // it are passed over, as are entries whose record has been deleted, since the QPointer is then
    // null.
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        const MessageRecord *message = history[i].data();
        if (!message || message->roleRaw() != QLatin1String("user"))
            continue;
        const std::optional<Skill> skill = Skill::slashSkill(message->content());
        // Stops here instead of looking further back: with "/name do this" followed by a plain
        // "thanks", the older invocation must not apply again to the newer message.
        if (!skill)
            return std::nullopt;
        QString content;
        try {
            content = skillContent(*skill);
        } catch (...) {
            return std::nullopt; // an unreadable skill only loses its block
        }
        return QStringLiteral("<skill_invocation>\nThe user invoked the skill \"") + skill->name
            + QStringLiteral("\" at the start of their latest message. Follow its instructions for this request; the "
                             "rest of the message is the input.\n")
            + content + QStringLiteral("\n</skill_invocation>");
    }
    return std::nullopt;
}

} // namespace

// Builds the prompt afresh from the configuration, tools and history at each call, so a changed
// mode or a new slash command shows in the next prompt. The order is fixed: base prompt,
// workspace, skill list, invoked skill, plan reminder.
QString AgentRunner::buildSystemPrompt() const
{
    QString prompt = m_configuration.systemPrompt;
    // A chosen folder wins over the home text. The home text is added only when the agent has the
    // shell tool, so an agent with neither gets no workspace block.
    if (m_configuration.workspace)
        appendBlock(prompt, projectBlock(*m_configuration.workspace));
    else if (findTool(m_tools, QStringLiteral("shell")))
        appendBlock(prompt, homeShellBlock());
    if (findTool(m_tools, QStringLiteral("skill")))
        appendBlock(prompt, availableSkillsPrompt(Skill::enabledSkills(), currentLanguageCode()));
    // Does not depend on the "skill" tool: the user's slash command brings in the skill's content
    // even when the model has no tool to load it.
    if (const std::optional<QString> block = invocationBlock(m_history))
        appendBlock(prompt, *block);
    if (m_configuration.mode == AgentPermissionMode::plan)
        appendBlock(prompt, planReminder());
    return prompt;
}

} // namespace halvern
