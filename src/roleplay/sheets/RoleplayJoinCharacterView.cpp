/*
 * Backs the sheet that adds a library character to a running story. The offered roles are worked
 * out afresh from the library and the story's stored configuration whenever they are asked for,
 * and syncPicker hands them to the picker when either source changes. The choice is kept both here
 * and in the picker, with setSelectedID holding the two equal. join() extends a copy of the
 * configuration, sends it through updateStorySession and asks to close on success; a failure
 * leaves the sheet open with an error text.
 */
#include "roleplay/sheets/RoleplayJoinCharacterView.h"

#include "platform/async/LaunchFor.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayParticipant.h"
#include "roleplay/setup/RoleplayRolePicker.h"
#include "roleplay/store/RoleplaySessionUpdate.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

#include <QVariantMap>

namespace halvern {

namespace {

// Gives a copy, so join() can extend it without touching the story's record. A null story, a
// missing session and an absent or non-object config all give an empty object, so a caller that
// must tell these from an empty cast has to test the session itself.
JSONObject configurationOf(const RoleplayStory *story)
{
    if (!story || !story->session())
        return JSONObject::object();
    const JSONObject &raw = story->session()->raw;
    const auto found = raw.find("roleplayConfig");
    return found != raw.end() && found->is_object() ? *found : JSONObject::object();
}

QString idOf(const RoleCard &card)
{
    return jsonOptionalString("id", card.raw).value_or(QString());
}

} // namespace

RoleplayJoinCharacterView::RoleplayJoinCharacterView(RoleplayStory &story, RoleplayStore &store, QObject *parent)
    : QObject(parent), m_story(&story), m_store(store),
      m_picker(new RoleplayRolePicker(1, QStringLiteral("roleplay.join.pick"), {}, this))
{
    connect(&story, &RoleplayStory::sessionChanged, this, &RoleplayJoinCharacterView::syncPicker);
    for (auto signal : {&RoleplayStory::isGeneratingChanged, &RoleplayStory::isProxyRunningChanged,
                        &RoleplayStory::isPreparingChanged})
        connect(&story, signal, this, &RoleplayJoinCharacterView::changed);
    connect(&store, &RoleplayStore::rolesChanged, this, &RoleplayJoinCharacterView::syncPicker);
    // Choices made in the picker arrive here. When setSelectedID itself caused the signal, its
    // equality check ends the round trip.
    connect(m_picker, &RoleplayRolePicker::selectionChanged, this, [this] {
        const QStringList selection = m_picker->selection();
        setSelectedID(selection.isEmpty() ? std::nullopt : std::optional(selection.first()));
    });
    syncPicker();
}

void RoleplayJoinCharacterView::syncPicker()
{
    m_picker->setRoles(availableRoles());
    emit changed();
}

void RoleplayJoinCharacterView::setSelectedID(const std::optional<QString> &id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    m_picker->setSelection(id ? QStringList{*id} : QStringList());
    emit changed();
}

void RoleplayJoinCharacterView::setReason(const QString &reason)
{
    if (m_reason == reason)
        return;
    m_reason = reason;
    emit changed();
}

QList<RoleCard> RoleplayJoinCharacterView::availableRoles() const
{
    const QList<RoleplayParticipant> present =
        m_story && m_story->session() ? RoleplaySession::characterParticipants(configurationOf(m_story))
                                      : QList<RoleplayParticipant>();
    QList<RoleCard> out;
    for (const RoleCard &card : m_store.roles()) {
        const QString id = idOf(card);
        const QString name = jsonString("name", card.raw);
        // Matching by source id keeps a character out even after it was renamed on one side;
        // matching by name covers participants that carry no source id. The empty check stops a
        // card without an id from matching such a participant.
        const bool inStory = std::any_of(present.cbegin(), present.cend(), [&](const RoleplayParticipant &p) {
            const QString source = jsonString("sourceCharacterId", p.raw);
            return (!source.isEmpty() && source == id) || jsonString("name", p.raw) == name;
        });
        if (!inStory)
            out.append(card);
    }
    return out;
}

bool RoleplayJoinCharacterView::isFull() const
{
    // With castLimit 8, seven participants leave room for one more and eight count as full.
    return RoleplaySession::participants(configurationOf(m_story)).size() >= castLimit;
}

bool RoleplayJoinCharacterView::hasSelection() const
{
    if (!m_selectedID)
        return false;
    // The chosen id can outlive its offer, for example when the story gains that character
    // meanwhile, so it is looked up again in the current roles.
    const QList<RoleCard> roles = availableRoles();
    return std::any_of(roles.cbegin(), roles.cend(), [&](const RoleCard &card) { return idOf(card) == *m_selectedID; });
}

QVariantMap RoleplayJoinCharacterView::selectedRole() const
{
    if (!m_selectedID)
        return {};
    for (const RoleCard &card : availableRoles())
        if (idOf(card) == *m_selectedID)
            return {{QStringLiteral("name"), card.name()},
                    {QStringLiteral("description"), card.description()},
                    {QStringLiteral("avatar"), card.avatar()}};
    return {};
}

bool RoleplayJoinCharacterView::canJoin() const
{
    return m_selectedID && !m_isSaving && m_story && !m_story->isBusy() && m_story->session().has_value();
}

QCoro::Task<> RoleplayJoinCharacterView::appear()
{
    QCoro::Task<> refreshing = m_store.refresh(false);
    co_await std::move(refreshing);
}

void RoleplayJoinCharacterView::runAppear()
{
    launchFor(this, [](RoleplayJoinCharacterView &view) { return view.appear(); }, QStringLiteral("join sheet library"));
}

QCoro::Task<> RoleplayJoinCharacterView::join()
{
    // Without the story's record the cast to extend is unknown; sending one built from nothing
    // would replace the stored cast.
    if (!m_selectedID || m_isSaving || !m_story || !m_story->session())
        co_return;
    std::optional<RoleCard> card;
    for (const RoleCard &role : m_store.roles())
        if (idOf(role) == *m_selectedID) {
            card = role;
            break;
        }
    if (!card)
        co_return;
    JSONObject config = configurationOf(m_story);
    QString reason = m_reason.trimmed();
    if (reason.isEmpty())
        reason = localized(QStringLiteral("roleplay.join.defaultReason"));
    // The number of messages so far is the zero-based position of the next one: after 12 messages
    // the join is recorded at 12.
    const qint64 messageIndex = m_story->messages().size();
    if (!RoleplaySession::join(*card, reason, messageIndex, config)) {
        m_errorText = localized(QStringLiteral("roleplay.join.none"));
        emit changed();
        co_return;
    }
    // Set before the wait, so a second join() during the save returns at its first check.
    m_isSaving = true;
    emit changed();
    QPointer<RoleplayJoinCharacterView> self(this);
    JSONObject fields = JSONObject::object();
    fields["roleplayConfig"] = std::move(config);
    std::optional<QString> error;
    try {
        QCoro::Task<RoleplaySession> saving = updateStorySession(m_store, m_story, m_story->sessionID(), fields);
        co_await std::move(saving);
    } catch (...) {
        error = describeError(std::current_exception());
    }
    // The sheet may be destroyed while the save is awaited; no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (error) {
        m_errorText = error;
        m_isSaving = false;
        emit changed();
        co_return;
    }
    emit closeRequested();
    m_isSaving = false;
    emit changed();
}

void RoleplayJoinCharacterView::runJoin()
{
    launchFor(this, [](RoleplayJoinCharacterView &view) { return view.join(); }, QStringLiteral("join character"));
}

void RoleplayJoinCharacterView::characterCreated(const QString &roleID)
{
    m_errorText.reset();
    // Clearing the field directly also lets setSelectedID run in full when roleID was already the
    // chosen one, so the picker receives the selection after its new roles.
    m_selectedID.reset(); // the picker's roles follow the library first
    syncPicker();
    setSelectedID(roleID);
}

} // namespace halvern
