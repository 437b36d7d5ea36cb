/*
 * Works out, on each call, what the story screen displays from the story's current session,
 * messages and cost, and keeps no copy of the results. Values that depend on the setup go through
 * configuration(), which answers with an empty object when there is no story or session, so the
 * helpers behind them get a usable argument either way. model() decides which model counts as the
 * current one, and modelTitle() and modelRows() build on that answer. In the same way showsCost()
 * is the gate for both cost texts.
 */
#include "RoleplayChatView.h"

#include "account/AccountSession.h"
#include "model/account/AccountStore.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/RoleplayModelRelay.h"

#include <QLocale>

// What the story screen shows, derived from the running story: model, participants, cost and state.
namespace halvern {

JSONObject RoleplayChatView::configuration() const
{
    if (!m_story || !m_story->session())
        return JSONObject::object();
    return m_story->session()->roleplayConfig();
}

QList<ModelOption> RoleplayChatView::modelOptions() const
{
    return m_models.groups ? RoleplayModelPickerOptions::options(m_models.groups()) : QList<ModelOption>();
}

// The stored model counts while it is on offer, or while the list of options is empty and so
// cannot rule it out. With "a" stored and the options "b" and "c", the default is returned; with
// no options at all, "a" stays.
QString RoleplayChatView::model() const
{
    const std::optional<QString> stored =
        m_story && m_story->session() ? nonEmptyString("model", m_story->session()->raw) : std::nullopt;
    if (stored) {
        const QList<ModelOption> options = modelOptions();
        const bool offered = std::any_of(options.cbegin(), options.cend(),
                                         [&stored](const ModelOption &option) { return option.id == *stored; });
        if (options.isEmpty() || offered)
            return *stored;
    }
    return m_models.defaultModelID ? m_models.defaultModelID() : QString();
}

// The first group that lists the model decides the title, and an app provider's group adds its own
// title after a middle dot. An id found in no group still gets a name from the relay.
QString RoleplayChatView::modelTitle() const
{
    const QString id = model();
    if (m_models.groups) {
        for (const RoleplayModelGroup &group : m_models.groups()) {
            for (const ModelOption &option : group.models) {
                if (option.id != id)
                    continue;
                return group.isAppProvider ? option.name + QStringLiteral(" \u00B7 ") + group.title : option.name;
            }
        }
    }
    return RoleplayModelRelay::displayName(id);
}

QVariantList RoleplayChatView::modelRows() const
{
    const QString current = model();
    QVariantList rows = RoleplayModelPickerOptions::rows(m_models.groups ? m_models.groups() : QList<RoleplayModelGroup>());
    for (QVariant &row : rows) {
        QVariantMap map = row.toMap();
        map.insert(QStringLiteral("checked"), map.value(QStringLiteral("id")).toString() == current);
        // toMap() gave a copy, so the row changes only when the map is written back.
        row = map;
    }
    return rows;
}

QString RoleplayChatView::title() const
{
    return m_story && m_story->session() ? jsonString("title", m_story->session()->raw) : QString();
}

QHash<QString, qint64> RoleplayChatView::affectionValues() const
{
    return m_story ? RoleplayAffection::values(configuration(), m_story->messages()) : QHash<QString, qint64>();
}

QHash<QString, QString> RoleplayChatView::absentParticipants() const
{
    return m_story ? RoleplaySession::absentParticipants(configuration(), m_story->messages())
                   : QHash<QString, QString>();
}

// Splits the cast in two and joins it again, keeping the configured order within each part: with
// A, B and C where B is absent, the result is A, C, B.
QList<RoleplayParticipant> RoleplayChatView::orderedParticipants() const
{
    const QHash<QString, QString> absent = absentParticipants();
    QList<RoleplayParticipant> present;
    QList<RoleplayParticipant> away;
    for (const RoleplayParticipant &participant : RoleplaySession::characterParticipants(configuration()))
        (absent.contains(participant.id()) ? away : present).append(participant);
    return present + away;
}

QHash<QString, RoleplayAffection::Stage> RoleplayChatView::stageEventsByMessage() const
{
    QHash<QString, RoleplayAffection::Stage> stages;
    if (!m_story)
        return stages;
    for (const RoleplayStageEvent &event : RoleplayAffection::playedEvents(configuration(), m_story->messages()))
        if (!stages.contains(event.messageID))
            stages.insert(event.messageID, event.stage);
    return stages;
}

bool RoleplayChatView::isBusy() const
{
    return m_story && m_story->isBusy();
}

bool RoleplayChatView::isProxyRunning() const
{
    return m_story && m_story->isProxyRunning();
}

bool RoleplayChatView::isStoryMode() const
{
    return RoleplaySession::isStoryMode(configuration());
}

// An empty result may also be an error without text; showsError() tells the two apart.
QString RoleplayChatView::errorText() const
{
    return m_story ? m_story->errorMessage().value_or(QString()) : QString();
}

bool RoleplayChatView::showsError() const
{
    return m_story && m_story->errorMessage().has_value();
}

bool RoleplayChatView::canCopyAll() const
{
    return m_story && !m_story->messages().isEmpty();
}

bool RoleplayChatView::showsCost() const
{
    return m_story && m_story->cost() && m_story->cost()->requests > 0;
}

QString RoleplayChatView::costText() const
{
    // A true showsCost() also means that the story and its cost exist, which the line after this
    // check relies on.
    if (!showsCost())
        return {};
    return m_store.account().store().quotaDisplay().format(m_story->cost()->quota);
}

QString RoleplayChatView::costSinceText() const
{
    if (!showsCost() || !m_story->cost()->since)
        return {};
    // Converted to local time before the date is taken: 23:30 UTC belongs to the next day at
    // UTC+2.
    return QLocale().toString(m_story->cost()->since->toLocalTime().date(), QLocale::ShortFormat);
}

QString RoleplayChatView::regenerateMessageKey() const
{
    return isStoryMode() ? QStringLiteral("roleplay.chat.regenerate.storyMessage")
                         : QStringLiteral("roleplay.chat.regenerate.message");
}

} // namespace halvern
