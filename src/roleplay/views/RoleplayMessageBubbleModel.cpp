/*
 * Keeps one message with its speaker, player and story flags, and computes from them what a bubble
 * displays and which actions it accepts. Records arrive either as C++ types or as QML maps, which
 * are converted through JSON text and then take the same path. takeMessage compares the new record
 * with the old, refreshes the paragraph rows and then emits contentChanged, changed or both. Most
 * derived values are computed when read, so a setter has to emit its signal for bindings to
 * notice. Actions check the current state and then emit a request, leaving the record as it is.
 */
#include "RoleplayMessageBubbleModel.h"

#include "RoleplayAvatar.h"
#include "RoleplaySegments.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Time.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAffectionStage.h"
#include "ui/RelativeTime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <chrono>

namespace halvern {

namespace {

// Shared by all bubbles and not owned here; null selects the real sleeper.
Sleeper *confirmationSleeper = nullptr;

Sleeper &sleeper()
{
    return confirmationSleeper ? *confirmationSleeper : RealSleeper::shared();
}

// Goes through compact JSON text because Qt's JSON types and JSONObject have no direct conversion
// here.
JSONObject objectOf(const QVariantMap &map)
{
    return RoleplayJSON::decodeObject(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// Anything that does not parse to a JSON object comes out as an empty map.
QVariantMap mapOf(const JSONObject &object)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(object.dump())).object().toVariantMap();
}

// An object from QML (a map, or a script object that carries one); nothing for anything else.
std::optional<RoleplayParticipant> participantOf(const QVariant &value)
{
    const QVariant plain = value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    // Null or undefined from QML ends here, so assigning either clears the record.
    if (plain.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return RoleplayParticipant(objectOf(plain.toMap()));
}

void putOnClipboard(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Equal records apart from their text: a streamed piece changed nothing else.
bool equalBesideContent(const JSONObject &a, const JSONObject &b)
{
    // Fields can be walked only in objects; other values are compared whole.
    if (!a.is_object() || !b.is_object())
        return a == b;
    auto left = a.begin();
    auto right = b.begin();
    const auto skip = [](auto &it, const JSONObject &object) {
        while (it != object.end() && it.key() == "content")
            ++it;
    };
    // Pairs the fields by position, so both objects must list their keys in the same order.
    // Content is passed over on either side, even if just one has it: {"content": "a", "id": 1}
    // equals {"id": 1}. The records match only if both sides run out together.
    for (;;) {
        skip(left, a);
        skip(right, b);
        if (left == a.end() || right == b.end())
            return left == a.end() && right == b.end();
        if (left.key() != right.key() || left.value() != right.value())
            return false;
        ++left;
        ++right;
    }
}

} // namespace

// m_pieces is declared before m_chunks in the class and so is built first, which the reference
// passed to the chunks depends on. Both are children of this object and are deleted with it.
RoleplayMessageBubbleModel::RoleplayMessageBubbleModel(QObject *parent)
    : QObject(parent), m_pieces(new RoleplayLinePieces(this)), m_chunks(new RoleplayPieceChunks(*m_pieces, this))
{
    updatePieces();
}

RoleplayMessageBubbleModel::~RoleplayMessageBubbleModel()
{
    *m_alive = false;
}

void RoleplayMessageBubbleModel::setSleeper(Sleeper *sleeper)
{
    confirmationSleeper = sleeper;
}

void RoleplayMessageBubbleModel::setMessageRecord(const RoleplayMessage &message)
{
    takeMessage(message);
}

// While busy, "He" growing to "Hel" emits contentChanged alone, whereas "" becoming "H" also emits
// changed, because hasContent flips and the banner depends on it. When idle, any change of text
// emits both.
void RoleplayMessageBubbleModel::takeMessage(const RoleplayMessage &message)
{
    const QString content = message.content();
    const bool contentDiffers = content != m_content;
    const bool restDiffers = !equalBesideContent(m_message.raw, message.raw);
    // Must be read before m_content is replaced, or the flip between empty and filled would go
    // unseen.
    const bool hadContent = hasContent();
    m_message = message;
    m_content = content;
    // A change beside the text matters as well, since the role or speaker decides whether actions
    // are detected. The rows are updated before either signal, so handlers find them matching the
    // new text.
    if (contentDiffers || restDiffers)
        updatePieces();
    if (contentDiffers)
        emit contentChanged();
    // While the story streams, its growing text alone leaves the other values as they are.
    if (restDiffers || hadContent != hasContent() || (contentDiffers && !m_isBusy))
        emit changed();
}

void RoleplayMessageBubbleModel::updatePieces()
{
    // Reads the role and speaker from m_message, so the new record must already be stored.
    m_pieces->setLine(m_content, !isUser() && !isNarrator());
}

namespace {

// Two absent records are equal, an absent and a present one are not, and two present ones are
// compared by their raw JSON.
bool sameRecord(const std::optional<RoleplayParticipant> &a, const std::optional<RoleplayParticipant> &b)
{
    return a.has_value() == b.has_value() && (!a || a->raw == b->raw);
}

} // namespace

void RoleplayMessageBubbleModel::setParticipantRecord(const std::optional<RoleplayParticipant> &participant)
{
    // Assigning an equal record again emits nothing, so a binding that rebuilds the same object
    // does not make every derived value be read again.
    if (sameRecord(participant, m_participant))
        return;
    m_participant = participant;
    emit changed();
}

void RoleplayMessageBubbleModel::setPlayerRecord(const std::optional<RoleplayParticipant> &player)
{
    if (sameRecord(player, m_player))
        return;
    m_player = player;
    emit changed();
}

QVariantMap RoleplayMessageBubbleModel::message() const
{
    return mapOf(m_message.raw);
}

void RoleplayMessageBubbleModel::setMessage(const QVariantMap &message)
{
    takeMessage(RoleplayMessage(objectOf(message)));
}

QVariant RoleplayMessageBubbleModel::participant() const
{
    return m_participant ? QVariant(mapOf(m_participant->raw)) : QVariant();
}

void RoleplayMessageBubbleModel::setParticipant(const QVariant &participant)
{
    setParticipantRecord(participantOf(participant));
}

QVariant RoleplayMessageBubbleModel::player() const
{
    return m_player ? QVariant(mapOf(m_player->raw)) : QVariant();
}

void RoleplayMessageBubbleModel::setPlayer(const QVariant &player)
{
    setPlayerRecord(participantOf(player));
}

void RoleplayMessageBubbleModel::setCanRegenerate(bool value)
{
    if (value != m_canRegenerate) {
        m_canRegenerate = value;
        emit changed();
    }
}

void RoleplayMessageBubbleModel::setIsStorySegment(bool value)
{
    if (value != m_isStorySegment) {
        m_isStorySegment = value;
        emit changed();
    }
}

// The changed signal sent when busy ends also makes settledContent catch up with text that
// streamed in under contentChanged alone.
void RoleplayMessageBubbleModel::setIsBusy(bool value)
{
    if (value != m_isBusy) {
        m_isBusy = value;
        emit changed();
    }
}

QVariant RoleplayMessageBubbleModel::affection() const
{
    return m_affection ? QVariant(qlonglong(*m_affection)) : QVariant();
}

void RoleplayMessageBubbleModel::setAffection(const QVariant &value)
{
    bool isNumber = false;
    const qlonglong number = value.toLongLong(&isNumber);
    // A null variant of a number type would convert to 0, so null is ruled out first. Zero is a
    // real value that shows the badge; none hides it. The text "12" gives 12, and "abc" gives
    // none.
    const std::optional<qint64> next = value.isValid() && !value.isNull() && isNumber ? std::optional<qint64>(number)
                                                                                       : std::nullopt;
    if (next == m_affection)
        return;
    m_affection = next;
    emit changed();
}

void RoleplayMessageBubbleModel::setStageEvent(const QString &stage)
{
    if (stage != m_stageEvent) {
        m_stageEvent = stage;
        emit changed();
    }
}

bool RoleplayMessageBubbleModel::isUser() const
{
    return m_message.role() == QLatin1String("user");
}

bool RoleplayMessageBubbleModel::isDirector() const
{
    return isUser() && jsonString("inputMode", m_message.raw) == QLatin1String("director");
}

// Either the participant ID or the character name is enough, but a user message is never the
// narrator's, whatever it carries.
bool RoleplayMessageBubbleModel::isNarrator() const
{
    return !isUser()
           && (m_message.participantID() == QLatin1String("narrator")
               || m_message.characterName() == RoleplayAvatar::narratorName);
}

QString RoleplayMessageBubbleModel::speakerName() const
{
    if (!isUser())
        return m_message.characterName();
    return m_player ? m_player->name() : localized(QStringLiteral("roleplay.player.you"));
}

// Unlike speakerName, this stays empty for a user without a player record and does not fall back
// to the localized word.
QString RoleplayMessageBubbleModel::avatarName() const
{
    if (isUser())
        return m_player ? m_player->name() : QString();
    return m_message.characterName();
}

QString RoleplayMessageBubbleModel::avatarText() const
{
    const std::optional<RoleplayParticipant> &owner = isUser() ? m_player : m_participant;
    return owner ? owner->avatar() : QString();
}

// Waits for the first text, and a stage string that stageFromRaw does not recognise shows no
// banner.
bool RoleplayMessageBubbleModel::showsBanner() const
{
    return hasContent() && !isUser() && RoleplayAffection::stageFromRaw(m_stageEvent).has_value();
}

QVariantList RoleplayMessageBubbleModel::segments() const
{
    QVariantList list;
    // Scans the whole text on each read, and looks for actions in narrator lines too, which
    // updatePieces does not.
    for (const RoleplaySegment &segment : RoleplaySegments::segments(content(), !isUser())) {
        list.append(QVariantMap{
            {QStringLiteral("isAction"), segment.isAction},
            {QStringLiteral("text"), segment.isAction ? RoleplaySegments::shownAction(segment.text) : segment.text},
        });
    }
    return list;
}

int RoleplayMessageBubbleModel::alternativeCount() const
{
    return int(m_message.alternatives().size());
}

int RoleplayMessageBubbleModel::alternativeIndex() const
{
    const qint64 stored = jsonInt("alternativeIndex", m_message.raw).value_or(0);
    const int count = alternativeCount();
    // Returns early because std::clamp requires its upper bound not to lie below its lower one,
    // and with no versions it would be -1.
    if (count == 0)
        return 0;
    // With three versions, a stored 5 becomes 2 and a stored -1 becomes 0.
    return int(std::clamp<qint64>(stored, 0, count - 1));
}

QString RoleplayMessageBubbleModel::pagerText() const
{
    // Index 0 of three versions reads "1 / 3".
    return QStringLiteral("%1 / %2").arg(alternativeIndex() + 1).arg(alternativeCount());
}

QString RoleplayMessageBubbleModel::timeText() const
{
    // createdAt is in seconds; a missing value counts as 0, the start of 1970. The result is
    // relative to the clock at the time of reading, so a bound text moves on only when changed is
    // emitted.
    const QDateTime created = QDateTime::fromSecsSinceEpoch(jsonInt("createdAt", m_message.raw).value_or(0), Qt::UTC);
    return relativeDateText(created, SystemClock::shared().now(), currentLanguageCode());
}

// Being busy does not empty the key: the item stays offered and regenerate() ignores the request.
QString RoleplayMessageBubbleModel::regenerateKey() const
{
    if (!m_canRegenerate)
        return {};
    return m_isStorySegment ? QStringLiteral("roleplay.chat.regenerateSegment") : QStringLiteral("roleplay.chat.regenerate");
}

void RoleplayMessageBubbleModel::tapAvatar()
{
    if (!isDirector())
        emit avatarTapped();
}

void RoleplayMessageBubbleModel::regenerate()
{
    if (m_canRegenerate && !m_isBusy)
        emit regenerateRequested();
}

void RoleplayMessageBubbleModel::editResend()
{
    if (showsEditItem() && !m_isBusy)
        emit editResendRequested();
}

void RoleplayMessageBubbleModel::deleteFromHere()
{
    if (showsDeleteItem() && !m_isBusy)
        emit deleteFromHereRequested();
}

// From index 2 this asks for index 1. The version shown stays the same until a record with another
// alternativeIndex is set.
void RoleplayMessageBubbleModel::showPrevious()
{
    if (showsPager() && canShowPrevious())
        emit showAlternativeRequested(alternativeIndex() - 1);
}

void RoleplayMessageBubbleModel::showNext()
{
    if (showsPager() && canShowNext())
        emit showAlternativeRequested(alternativeIndex() + 1);
}

void RoleplayMessageBubbleModel::copyFromMenu() const
{
    putOnClipboard(content());
}

// After copies at 0 s and 1 s, the first wait clears the mark at 1.5 s and the second, ending at
// 2.5 s, finds it cleared and emits nothing.
void RoleplayMessageBubbleModel::copyWithConfirmation()
{
    putOnClipboard(content());
    if (!m_copied) {
        m_copied = true;
        emit copiedChanged();
    }
    // Each copy ends the check mark 1.5 s after itself; a later copy never lengthens it.
    std::weak_ptr<bool> alive = m_alive;
    launchDetached(
        [this, alive](CancelToken token) -> QCoro::Task<> {
            auto wait = sleeper().sleep(std::chrono::milliseconds(copyConfirmationMs), token);
            co_await wait;
            // m_alive is released with the model, so lock() fails once the model is gone and the
            // wait then ends without touching a member.
            if (alive.lock() && m_copied) {
                m_copied = false;
                emit copiedChanged();
            }
        },
        QStringLiteral("roleplay copy confirmation"));
}

} // namespace halvern
