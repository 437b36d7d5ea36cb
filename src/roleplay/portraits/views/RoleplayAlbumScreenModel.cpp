/*
 * Derives what the album sheet shows from two live objects, the album and the story, without
 * caching any of it. Setting either one rebuilds the signal connections, and each notification
 * from them is passed on as changed(), on which QML reads the properties again. The getters
 * compute their answers from the current state and accept a missing album or story. Drawing a
 * scene starts with a quote for the character that sceneParticipant picks.
 */
#include "RoleplayAlbumScreenModel.h"

#include "roleplay/RoleplayAffection.h"
#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

#include <QMetaMethod>

namespace halvern {

// With a cast of [A, B] and messages ending in B, then user, the user line is skipped and B is
// chosen. If the last character line belongs to C, who is not in the cast, the search stops there
// and A is returned; older lines are not consulted. An empty cast gives nothing.
std::optional<RoleplayParticipant> RoleplayAlbumScreenModel::sceneParticipant(
    const QList<RoleplayParticipant> &characters, const QList<RoleplayMessage> &messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role() == u"user" || it->participantID() == u"narrator" || it->characterName() == u"旁白")
            continue;
        // The newest character line decides, even when its speaker has left the cast.
        for (const RoleplayParticipant &character : characters)
            if (character.id() == it->participantID())
                return character;
        break;
    }
    if (characters.isEmpty())
        return std::nullopt;
    return characters.first();
}

// Both drawScene and sceneBusy build their target here, and sceneBusy compares by equality, so the
// two must keep using the same fields for the busy state to be recognised.
RoleplayPortraitTarget RoleplayAlbumScreenModel::sceneTarget(const QString &sessionID,
                                                             const RoleplayParticipant &participant)
{
    return {sessionID, participant.id(), RoleplayPortrait::Kind::cg, std::nullopt, std::nullopt};
}

void RoleplayAlbumScreenModel::watch(QObject *source)
{
    // Every notification of the source re-derives the screen.
    const QMetaObject *meta = source->metaObject();
    // Connecting by QMetaMethod needs the target as a meta method too. It is looked up by its
    // signature text, so renaming the signal or giving it parameters means changing this string.
    const QMetaMethod changedSignal = metaObject()->method(metaObject()->indexOfSignal("changed()"));
    // Method indexes count inherited methods first, so starting at QObject's count leaves out its
    // own signals, such as destroyed, and covers those declared in subclasses.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Signals with parameters are not followed; a state change on the source reaches the
        // screen only through a signal without any.
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
            m_watches << connect(source, method, this, changedSignal);
    }
}

void RoleplayAlbumScreenModel::rewatch()
{
    // Old connections go first, or a replaced album or story would keep triggering updates and an
    // unchanged one would be connected twice.
    for (const auto &connection : std::as_const(m_watches))
        disconnect(connection);
    m_watches.clear();
    if (m_album)
        watch(m_album);
    if (m_story)
        watch(m_story);
    // Emitted even when both sources are null, so the screen drops what it showed of the old ones.
    emit changed();
}

void RoleplayAlbumScreenModel::setAlbum(RoleplayAlbum *album)
{
    if (m_album == album)
        return;
    m_album = album;
    rewatch();
}

void RoleplayAlbumScreenModel::setStory(RoleplayStory *story)
{
    if (m_story == story)
        return;
    m_story = story;
    rewatch();
}

QString RoleplayAlbumScreenModel::sessionID() const
{
    return m_story ? m_story->sessionID() : QString();
}

QList<RoleplayParticipant> RoleplayAlbumScreenModel::characterList() const
{
    if (!m_story || !m_story->session())
        return {};
    return RoleplaySession::characterParticipants(m_story->session()->roleplayConfig());
}

QVariantList RoleplayAlbumScreenModel::characters() const
{
    QVariantList list;
    if (!m_story)
        return list;
    // Without a session an empty config stands in; characterList is empty then too, so the result
    // has no entries.
    const JSONObject config = m_story->session() ? m_story->session()->roleplayConfig() : JSONObject::object();
    const QHash<QString, qint64> affection = RoleplayAffection::values(config, m_story->messages());
    for (const RoleplayParticipant &character : characterList()) {
        // A character without a value differs from one at 0: the first gets hasAffection false and
        // an invalid QVariant, the second gets true and 0.
        const auto value = affection.constFind(character.id());
        list << QVariantMap{{QStringLiteral("id"), character.id()},
                            {QStringLiteral("name"), character.name()},
                            {QStringLiteral("avatar"), character.avatar()},
                            {QStringLiteral("hasAffection"), value != affection.constEnd()},
                            {QStringLiteral("affection"), value != affection.constEnd() ? QVariant(int(*value)) : QVariant()}};
    }
    return list;
}

std::optional<RoleplayParticipant> RoleplayAlbumScreenModel::sceneParticipant() const
{
    if (!m_story)
        return std::nullopt;
    return sceneParticipant(characterList(), m_story->messages());
}

bool RoleplayAlbumScreenModel::sceneEnabled() const
{
    // Any busy target blocks a new scene, including a stage portrait, whereas sceneBusy is true
    // only for this very scene.
    return m_album && m_story && !m_album->busyTarget() && !m_story->visibleMessages().isEmpty();
}

bool RoleplayAlbumScreenModel::sceneBusy() const
{
    const std::optional<RoleplayParticipant> participant = sceneParticipant();
    return m_album && participant && m_album->busyTarget() == sceneTarget(sessionID(), *participant);
}

QString RoleplayAlbumScreenModel::scenesLook() const
{
    if (!m_album)
        return QStringLiteral("none");
    // The order of the checks matters. Existing scenes win, so a reload keeps the grid in place,
    // and hasLoaded comes before isLoading, so reloading an empty album still says "empty" and
    // does not flip to "loading".
    if (!m_album->scenes().isEmpty())
        return QStringLiteral("grid");
    if (m_album->hasLoaded())
        return QStringLiteral("empty");
    if (m_album->isLoading())
        return QStringLiteral("loading");
    return QStringLiteral("none");
}

QVariantList RoleplayAlbumScreenModel::scenes() const
{
    QVariantList list;
    if (!m_album)
        return list;
    for (const RoleplayPortrait &scene : m_album->scenes())
        list << QVariantMap{{QStringLiteral("portraitID"), scene.id},
                            {QStringLiteral("status"), RoleplayPortrait::rawValue(scene.status)}};
    return list;
}

void RoleplayAlbumScreenModel::drawScene()
{
    const std::optional<RoleplayParticipant> participant = sceneParticipant();
    // The conditions are checked again at the moment of the press, because the story or album may
    // have moved on since the button was last drawn. This asks for a quote only; no generation
    // starts here.
    if (m_album && participant && sceneEnabled())
        m_album->startQuote(sceneTarget(sessionID(), *participant));
}

void RoleplayAlbumScreenModel::load()
{
    if (m_album)
        m_album->startLoad();
}

} // namespace halvern
