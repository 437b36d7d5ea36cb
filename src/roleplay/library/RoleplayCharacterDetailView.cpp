/*
 * Presents one library character to QML and runs the actions on it. The getters look the character
 * up through role() each time, so a single changed signal, raised by the store or by the view's
 * own setters, makes bindings read everything again and also refreshes the greeting bubble.
 * Promote and delete follow one path: a busy flag is set, a coroutine is launched with the
 * character's id, and finish clears the flag and records any error. The coroutines hold weak
 * pointers, since the view or the store may go away while they wait.
 */
#include "RoleplayCharacterDetailView.h"

#include "RoleplayLibraryFacts.h"

#include "RoleplayLibraryEditors.h"
#include "RoleplayLibraryTasks.h"

#include "platform/errors/LocalizedError.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/RoleplayParticipant.h"
#include "roleplay/store/RoleplayServiceCall.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/views/RoleplayMessageBubbleModel.h"
#include "account/AccountSession.h"

#include <QDateTime>
#include <QUuid>
#include <QVariantMap>

#include <cmath>

namespace halvern {

namespace {

// One text card of the page: its title key, its symbol name and the field of the character's JSON
// that holds its text.
struct CardSpec {
    const char *titleKey;
    const char *symbol;
    const char *key;
};

// The order here is the order on the page. The strings are read as Latin-1, so they must stay
// within it.
constexpr CardSpec cardSpecs[] = {
    {"roleplay.library.prompt", "person.text.rectangle", "prompt"},
    {"roleplay.library.appearance", "sparkles", "appearance"},
    {"roleplay.editor.likes", "heart", "likes"},
    {"roleplay.editor.dislikes", "hand.thumbsdown", "dislikes"},
    {"roleplay.library.example", "text.bubble", "exampleDialogue"},
};

} // namespace

RoleplayCharacterDetailView::RoleplayCharacterDetailView(QObject *parent)
    : QObject(parent), m_greeting(new RoleplayMessageBubbleModel(this))
{
    // Connected in the constructor, ahead of outside listeners. Qt calls slots in connection
    // order, so those listeners find the greeting model already refreshed.
    connect(this, &RoleplayCharacterDetailView::changed, this, &RoleplayCharacterDetailView::refreshGreeting);
}

void RoleplayCharacterDetailView::componentComplete()
{
    // A setStore call during QML setup has already attached; only a view without a store of its
    // own needs it here.
    if (m_storeConnections.isEmpty())
        attach();
    emit changed();
}

RoleplayStore *RoleplayCharacterDetailView::store() const
{
    // The weak pointer turns null when a given store is destroyed, and lookups then fall back to
    // the shared one.
    return m_store ? m_store.data() : &RoleplayStore::shared();
}

void RoleplayCharacterDetailView::setStore(RoleplayStore *store)
{
    // Null on a fresh view equals the initial value and returns here without attaching;
    // componentComplete then connects to the shared store.
    if (m_store == store)
        return;
    m_store = store;
    attach();
    emit changed();
}

void RoleplayCharacterDetailView::attach()
{
    // Without this the view would go on emitting changed for a store it no longer shows.
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections))
        disconnect(connection);
    m_storeConnections = {connect(store(), &RoleplayStore::rolesChanged, this, &RoleplayCharacterDetailView::changed)};
}

void RoleplayCharacterDetailView::setRoleID(const QString &id)
{
    if (m_roleID == id)
        return;
    m_roleID = id;
    emit changed();
}

std::optional<RoleCard> RoleplayCharacterDetailView::role() const
{
    return RoleplayLibraryFacts::role(store()->roles(), m_roleID);
}

QString RoleplayCharacterDetailView::name() const
{
    const auto found = role();
    return found ? found->name() : QString();
}

QString RoleplayCharacterDetailView::avatar() const
{
    const auto found = role();
    return found ? found->avatar() : QString();
}

QString RoleplayCharacterDetailView::description() const
{
    const auto found = role();
    return found ? found->description() : QString();
}

QString RoleplayCharacterDetailView::genderKey() const
{
    const auto found = role();
    return found ? RoleplayLibraryFacts::genderBadgeKey(*found) : QString();
}

bool RoleplayCharacterDetailView::isBuiltin() const
{
    const auto found = role();
    return found && found->isBuiltin();
}

bool RoleplayCharacterDetailView::isTemporary() const
{
    const auto found = role();
    return found && found->isTemporary();
}

bool RoleplayCharacterDetailView::hasGreeting() const
{
    const auto found = role();
    return found && !found->firstMessage().trimmed().isEmpty();
}

std::optional<RoleplayMessage> RoleplayCharacterDetailView::greetingMessage() const
{
    const auto found = role();
    if (!found || found->firstMessage().trimmed().isEmpty())
        return std::nullopt;
    JSONObject raw = JSONObject::object();
    // A new id on each call, "local-" and an upper-case UUID without braces, so two calls never
    // give the same message even for unchanged text.
    raw["id"] = (QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()).toStdString();
    raw["role"] = "assistant";
    raw["content"] = found->firstMessage().trimmed().toStdString();
    raw["characterName"] = found->name().toStdString();
    raw["participantId"] = "";
    // Seconds since 1970, halves away from zero.
    raw["createdAt"] = std::round(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    return RoleplayMessage(std::move(raw));
}

// Runs on each changed signal, whatever caused it, so opening a dialog also gives the bubble a
// message with a new id and time. With no character or a blank greeting the model keeps its last
// content; hasGreeting tells whether there is one to show.
void RoleplayCharacterDetailView::refreshGreeting()
{
    const auto found = role();
    const std::optional<RoleplayMessage> message = greetingMessage();
    if (!found || !message)
        return;
    m_greeting->setParticipantRecord(RoleplayParticipant::fromRole(*found));
    m_greeting->setMessageRecord(*message);
}

QVariantList RoleplayCharacterDetailView::cards() const
{
    const auto found = role();
    QVariantList out;
    if (!found)
        return out;
    for (const CardSpec &spec : cardSpecs) {
        // Whitespace alone counts as no text: with likes "  " and dislikes " rain ", only the
        // dislikes card is listed, with the text "rain".
        const QString text = jsonString(spec.key, found->raw).trimmed();
        if (!text.isEmpty())
            out.append(QVariantMap{{"titleKey", QString::fromLatin1(spec.titleKey)},
                                   {"symbol", QString::fromLatin1(spec.symbol)},
                                   {"text", text}});
    }
    return out;
}

void RoleplayCharacterDetailView::setShowingDeleteConfirm(bool showing)
{
    if (m_showingDeleteConfirm == showing)
        return;
    m_showingDeleteConfirm = showing;
    emit changed();
}

void RoleplayCharacterDetailView::setShowingEditor(bool showing)
{
    if (m_showingEditor == showing)
        return;
    m_showingEditor = showing;
    emit changed();
}

void RoleplayCharacterDetailView::startStory()
{
    if (exists())
        emit startStoryRequested(m_roleID);
}

void RoleplayCharacterDetailView::edit()
{
    if (!exists())
        return;
    // Set before the signal, so a handler of editRequested already sees showingEditor as true.
    setShowingEditor(true);
    emit editRequested(m_roleID);
}

RoleplayCharacterEditor *RoleplayCharacterDetailView::makeEditor()
{
    return makeCharacterEditor(*store(), m_roleID);
}

void RoleplayCharacterDetailView::dismissError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit changed();
}

// The flag is m_isPromoting or m_isDeleting, passed by reference. It is cleared before changed
// goes out, so bindings read the view as idle. Without an error, an earlier message stays until
// dismissError.
void RoleplayCharacterDetailView::finish(bool &flag, const std::optional<QString> &error)
{
    flag = false;
    if (error)
        m_errorMessage = error;
    emit changed();
}

void RoleplayCharacterDetailView::promote()
{
    const auto found = role();
    if (!found || m_isPromoting)
        return;
    // Set before the launch, so a second call returns above while the first is still running.
    m_isPromoting = true;
    emit changed();
    // The id is passed along, so the action stays with this character even if roleID changes
    // meanwhile.
    launchOwned(this, QStringLiteral("character promote"), &RoleplayCharacterDetailView::runPromote, found->id());
}

QCoro::Task<> RoleplayCharacterDetailView::runPromote(QString id)
{
    QPointer<RoleplayCharacterDetailView> self(this);
    QPointer<RoleplayStore> held = store();
    std::optional<QString> failure;
    try {
        const auto call = withoutResult([id](QString token) { return RoleplayAPI::promoteRole(id, std::move(token)); });
        QCoro::Task<bool> request = held->account().authorizedRequest<bool>(call);
        co_await std::move(request);
        // The character is not changed here: what the reload brings decides the notice.
        if (held) {
            // An error thrown by the refresh lands in the same catch and is shown just as a failed
            // promotion is.
            QCoro::Task<> refreshing = held->refresh(true);
            co_await std::move(refreshing);
        }
    } catch (const Cancelled &) {
    } catch (...) {
        // Cancelled is caught separately above and leaves no message, but the busy flag is still
        // cleared below.
        failure = describeError(std::current_exception());
    }
    if (self)
        self->finish(self->m_isPromoting, failure);
}

void RoleplayCharacterDetailView::confirmDelete()
{
    // Closed first, so the confirmation goes away even when the character is gone or a delete is
    // already running.
    setShowingDeleteConfirm(false);
    const auto found = role();
    if (!found || m_isDeleting)
        return;
    m_isDeleting = true;
    emit changed();
    launchOwned(this, QStringLiteral("character delete"), &RoleplayCharacterDetailView::runDelete, found->id());
}

QCoro::Task<> RoleplayCharacterDetailView::runDelete(QString id)
{
    QPointer<RoleplayCharacterDetailView> self(this);
    QPointer<RoleplayStore> held = store();
    std::optional<QString> failure;
    try {
        QCoro::Task<> deleting = held->deleteRole(id);
        co_await std::move(deleting);
    } catch (const Cancelled &) {
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure)
        emit self->dismissRequested();
    // Checked again because a handler of dismissRequested may have destroyed the view.
    if (self)
        self->finish(self->m_isDeleting, failure);
}

} // namespace halvern
