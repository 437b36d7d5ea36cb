/*
 * Presents the story as one flat list: optional summary and loading rows, the visible messages,
 * then status rows and a closing bottom row. A row holds just an id, a kind and a revision; the
 * content stays in the story and is looked up through m_messageRows, which maps message rows to
 * positions in the story's settled and pending lists. Signals of the story arrive in three slots
 * that refresh the cached setup values where needed, let sync() turn the difference into row
 * removals and insertions, and raise revisions so that views read changed rows again. Streamed
 * text takes a shorter path that normally leaves the rows alone.
 */
#include "RoleplayMessageListModel.h"

#include "roleplay/RoleplayAffection.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/views/RoleplayMessageBubbleModel.h"

namespace halvern {

namespace {

using RowList = RoleplayStory::RowList;
using RowChange = RoleplayStory::RowChange;

const QString narratorName = QStringLiteral("旁白");

bool isPlayerLine(const RoleplayMessage &message)
{
    return message.role() == QLatin1String("user");
}

// Rows that stand for no message get a constant id per kind, by which sync() recognises them from
// one computation to the next. Message rows carry the message's own id, so their kind has none
// here.
QString fixedID(RoleplayMessageListModel::Kind kind)
{
    using Kind = RoleplayMessageListModel::Kind;
    switch (kind) {
    case Kind::summary: return QStringLiteral("summary");
    case Kind::loading: return QStringLiteral("loading");
    case Kind::typing: return QStringLiteral("typing");
    case Kind::opening: return QStringLiteral("opening");
    case Kind::retry: return QStringLiteral("retry");
    case Kind::continueStory: return QStringLiteral("continue");
    case Kind::bottom: return QStringLiteral("bottom");
    case Kind::message: break;
    }
    return {};
}

} // namespace

RoleplayMessageListModel::RoleplayMessageListModel(RoleplayStory &story, QObject *parent)
    : QAbstractListModel(parent), m_story(&story)
{
    connect(&story, &RoleplayStory::rowChanged, this, &RoleplayMessageListModel::onRowChanged);
    connect(&story, &RoleplayStory::messagesChanged, this, &RoleplayMessageListModel::onStructureChanged);
    connect(&story, &RoleplayStory::pendingChanged, this, &RoleplayMessageListModel::onStructureChanged);
    connect(&story, &RoleplayStory::sessionChanged, this, &RoleplayMessageListModel::onDecorationChanged);
    for (auto signal : {&RoleplayStory::isGeneratingChanged, &RoleplayStory::isProxyRunningChanged,
                        &RoleplayStory::isPreparingChanged, &RoleplayStory::isLoadingChanged,
                        &RoleplayStory::hasLoadedChanged, &RoleplayStory::reachedLimitChanged})
        connect(&story, signal, this, &RoleplayMessageListModel::onDecorationChanged);
    refreshDerived();
    // Filled without the insert signals, as no view can be attached during construction.
    // computeRows() has to come before the two lines below, because they read the message map it
    // fills.
    m_rows = computeRows();
    m_lastContent = lastVisibleContent();
    m_lastCount = visibleMessageCount();
}

int RoleplayMessageListModel::rowCount(const QModelIndex &parent) const
{
    // Qt also asks for the children of an item; a flat list must answer zero there.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoleplayMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case rowIDRole: return row.id;
    case kindRole: return int(row.kind);
    // The number carries no content. That it differs from the last one tells a delegate to read
    // its row again.
    case revisionRole: return row.revision;
    }
    return {};
}

QHash<int, QByteArray> RoleplayMessageListModel::roleNames() const
{
    return {{rowIDRole, "rowID"}, {kindRole, "kind"}, {revisionRole, "revision"}};
}

QString RoleplayMessageListModel::rowID(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : QString();
}

// Unlike rowID(), this checks no range: the row must lie between 0 and rowCount() - 1.
RoleplayMessageListModel::Kind RoleplayMessageListModel::kind(int row) const
{
    return m_rows.at(row).kind;
}

QStringList RoleplayMessageListModel::rowIDs() const
{
    QStringList ids;
    for (const Row &row : m_rows)
        ids << row.id;
    return ids;
}

// Returns a reference into the story's own list, good only until that list changes. The source
// must come from a map that matches the current lists.
const RoleplayMessage &RoleplayMessageListModel::sourceMessage(const Source &source) const
{
    return (source.list == RowList::messages ? m_story->messages() : m_story->pending()).at(source.index);
}

std::optional<RoleplayMessage> RoleplayMessageListModel::messageAt(int row) const
{
    // With a summary row on top the first message is row 1, so row 3 has offset 2. Rows above the
    // messages give a negative offset and rows below them one past the end; both return nothing.
    const int offset = row - m_firstMessageRow;
    if (!m_story || offset < 0 || offset >= m_messageRows.size())
        return std::nullopt;
    return sourceMessage(m_messageRows.at(offset));
}

void RoleplayMessageListModel::fillBubble(RoleplayMessageBubbleModel *bubble, int row) const
{
    const std::optional<RoleplayMessage> message = messageAt(row);
    if (!bubble || !message)
        return;
    const bool storyMode = RoleplaySession::isStoryMode(m_config);
    const std::optional<RoleplayParticipant> participant = participantFor(*message, m_config);
    bubble->setMessageRecord(*message);
    bubble->setParticipantRecord(participant);
    bubble->setPlayerRecord(RoleplaySession::userParticipant(m_config));
    bubble->setCanRegenerate(canRegenerate(*message, storyMode));
    bubble->setIsStorySegment(storyMode && !message->turnID().isEmpty());
    bubble->setIsBusy(m_story->isBusy());
    const QString speakerID = participant ? participant->id() : QString();
    // An invalid QVariant means that no value is kept for this speaker, which differs from an
    // affection of 0.
    bubble->setAffection(participant && m_affection.contains(speakerID) ? QVariant(int(m_affection.value(speakerID)))
                                                                        : QVariant());
    const auto stage = m_stageEvents.constFind(message->id());
    bubble->setStageEvent(stage == m_stageEvents.cend() ? QString() : RoleplayAffection::rawValue(*stage));
}

// --- derived values

std::optional<RoleplayParticipant> RoleplayMessageListModel::participantFor(const RoleplayMessage &message,
                                                                            const JSONObject &config)
{
    // Player lines resolve to the user's participant without a look at their ids. For the others
    // the id is tried on the whole cast before the name, so a matching id late in the list beats a
    // matching name early in it. The name serves lines whose id fits nobody.
    if (isPlayerLine(message))
        return RoleplaySession::userParticipant(config);
    const QList<RoleplayParticipant> participants = RoleplaySession::participants(config);
    const QString participantID = message.participantID();
    for (const RoleplayParticipant &participant : participants)
        if (participant.id() == participantID)
            return participant;
    const QString name = message.characterName();
    for (const RoleplayParticipant &participant : participants)
        if (participant.name() == name)
            return participant;
    return std::nullopt;
}

bool RoleplayMessageListModel::canRegenerate(const RoleplayMessage &message, bool storyMode)
{
    if (isPlayerLine(message) || message.isLocal())
        return false;
    // In story mode a line also needs a turn id; outside it, being neither the player's nor local
    // is enough.
    return !storyMode || !message.turnID().isEmpty();
}

// Typing shows from the start of generation until a pending reply has its first text. A pending
// player line next to an empty reply still counts as typing; one character in the reply ends it.
bool RoleplayMessageListModel::showsTyping() const
{
    if (!m_story || !m_story->isGenerating())
        return false;
    const QList<RoleplayMessage> &pending = m_story->pending();
    return std::none_of(pending.cbegin(), pending.cend(), [](const RoleplayMessage &message) {
        return !isPlayerLine(message) && !message.content().isEmpty();
    });
}

QString RoleplayMessageListModel::typingName() const
{
    if (RoleplaySession::isStoryMode(m_config))
        return narratorName;
    const QList<RoleplayMessage> &pending = m_story->pending();
    // Searched from the end, so with several replies pending the newest speaker is named.
    for (auto it = pending.crbegin(); it != pending.crend(); ++it)
        if (!isPlayerLine(*it))
            return it->characterName();
    return {};
}

QString RoleplayMessageListModel::typingAvatar() const
{
    const QList<RoleplayMessage> &pending = m_story->pending();
    for (auto it = pending.crbegin(); it != pending.crend(); ++it) {
        if (isPlayerLine(*it))
            continue;
        const std::optional<RoleplayParticipant> participant = participantFor(*it, m_config);
        return participant ? participant->avatar() : QString();
    }
    return {};
}

QString RoleplayMessageListModel::summary() const
{
    return m_story && m_story->session() ? m_story->session()->summary() : QString();
}

// The map leaves hidden messages out, so a hidden line at the end of the story does not count as
// the last one.
bool RoleplayMessageListModel::lastVisibleIsPlayerLine() const
{
    return !m_messageRows.isEmpty() && isPlayerLine(sourceMessage(m_messageRows.constLast()));
}

QString RoleplayMessageListModel::lastVisibleContent() const
{
    return m_messageRows.isEmpty() ? QString() : sourceMessage(m_messageRows.constLast()).content();
}

// Caches what bubbles need, so that filling one does not go through all messages again. The slots
// call it before sync(), because a view may fill new bubbles as soon as their rows are inserted.
void RoleplayMessageListModel::refreshDerived()
{
    m_config = m_story && m_story->session() ? m_story->session()->roleplayConfig() : JSONObject::object();
    m_affection = m_story ? RoleplayAffection::values(m_config, m_story->messages()) : QHash<QString, qint64>();
    m_stageEvents.clear();
    if (!m_story)
        return;
    for (const RoleplayStageEvent &event : RoleplayAffection::playedEvents(m_config, m_story->messages()))
        if (!m_stageEvents.contains(event.messageID))
            m_stageEvents.insert(event.messageID, event.stage);
}

// --- rows

QList<RoleplayMessageListModel::Row> RoleplayMessageListModel::computeRows()
{
    QList<Row> rows;
    if (!m_story)
        return rows;
    // Besides returning the rows, what follows rewrites m_firstMessageRow and m_messageRows. These
    // already describe the new state while m_rows still holds the old one, until sync() has merged
    // the result.
    const RoleplayStory &story = *m_story;
    if (!summary().isEmpty())
        rows.append({fixedID(Kind::summary), Kind::summary});
    // Only the first load gets a row; a later reload keeps the lines on screen without one.
    if (story.isLoading() && !story.hasLoaded())
        rows.append({fixedID(Kind::loading), Kind::loading});
    m_firstMessageRow = int(rows.size());
    m_messageRows.clear();
    // Settled lines come before pending ones, each by rising index. rowOfSource() searches by
    // halving and depends on this order.
    for (RowList list : {RowList::messages, RowList::pending}) {
        const QList<RoleplayMessage> &messages = list == RowList::messages ? story.messages() : story.pending();
        for (int index = 0; index < messages.size(); ++index) {
            if (messages.at(index).isHidden())
                continue;
            m_messageRows.append({list, index});
            rows.append({messages.at(index).id(), Kind::message});
        }
    }
    const bool typing = showsTyping();
    if (typing)
        rows.append({fixedID(Kind::typing), Kind::typing});
    if (story.needsOpening() && !typing)
        rows.append({fixedID(Kind::opening), Kind::opening});
    // Retry needs the limit not to be reached and continue needs it reached, so the two rows never
    // appear together.
    if (story.needsReply() && !story.reachedLimit())
        rows.append({fixedID(Kind::retry), Kind::retry});
    if (story.reachedLimit() && !story.isBusy())
        rows.append({fixedID(Kind::continueStory), Kind::continueStory});
    rows.append({fixedID(Kind::bottom), Kind::bottom});
    return rows;
}

// Compares ids from both ends and replaces only the middle, so views keep the delegates of
// unchanged rows. From a, b, typing, bottom to a, b, c, bottom the head is 2 and the tail 1: row 2
// is removed and the new row 2 inserted.
void RoleplayMessageListModel::sync()
{
    QList<Row> next = computeRows();
    // The common beginning and end stay; what lies between is removed and inserted.
    int head = 0;
    const int limit = int(std::min(m_rows.size(), next.size()));
    while (head < limit && m_rows.at(head).id == next.at(head).id)
        ++head;
    int tail = 0;
    // The bound stops the tail from counting rows that already belong to the head. Without it an
    // unchanged list would be counted twice, once from each end.
    while (tail < limit - head && m_rows.at(m_rows.size() - 1 - tail).id == next.at(next.size() - 1 - tail).id)
        ++tail;
    for (int row = 0; row < head; ++row)
        next[row].revision = m_rows.at(row).revision;
    for (int offset = 1; offset <= tail; ++offset)
        next[next.size() - offset].revision = m_rows.at(m_rows.size() - offset).revision;
    // An exclusive end, while Qt's begin calls take the last row inclusively, hence the - 1 below.
    // Four old rows with a tail of 1 give 3, so the removal ends at row 2.
    const int removedEnd = int(m_rows.size()) - tail;
    if (removedEnd > head) {
        beginRemoveRows({}, head, removedEnd - 1);
        m_rows.remove(head, removedEnd - head);
        endRemoveRows();
    }
    const int insertedEnd = int(next.size()) - tail;
    if (insertedEnd > head) {
        beginInsertRows({}, head, insertedEnd - 1);
        for (int row = head; row < insertedEnd; ++row)
            m_rows.insert(row, next.at(row));
        endInsertRows();
    }
    Q_ASSERT(m_rows.size() == next.size());

    const QString last = lastVisibleContent();
    const int count = visibleMessageCount();
    // At most one of the two signals goes out per sync. A changed count wins, and the text is
    // stored along with it so that the next sync does not report the same line again.
    if (count != m_lastCount) {
        m_lastCount = count;
        m_lastContent = last;
        m_lastContentKnown = true;
        emit visibleCountChanged();
    } else if (!m_lastContentKnown || last != m_lastContent) {
        // The flag is false after streamed growth, when the stored text is out of date. The line
        // then counts as changed without a comparison, and the fresh text is stored.
        m_lastContentKnown = true;
        m_lastContent = last;
        emit lastContentChanged();
    }
}

std::optional<int> RoleplayMessageListModel::rowOfSource(RowList list, int index) const
{
    const auto before = [](const Source &a, const Source &b) {
        return a.list != b.list ? a.list == RowList::messages : a.index < b.index;
    };
    const Source wanted{list, index};
    // Finds the first entry not before the wanted one, which need not be the wanted one. If
    // message 1 is hidden, the map holds 0 and 2; a search for 1 lands on 2 and the check below
    // returns nothing. With the first message at row 1, a search for 2 gives row 2.
    const auto found = std::lower_bound(m_messageRows.cbegin(), m_messageRows.cend(), wanted, before);
    if (found == m_messageRows.cend() || found->list != list || found->index != index)
        return std::nullopt;
    return m_firstMessageRow + int(found - m_messageRows.cbegin());
}

void RoleplayMessageListModel::onRowChanged(RowList list, int index, RowChange change)
{
    if (change == RowChange::textGrown) {
        // One streamed piece: that row's content, and the typing row once the first text came.
        if (const std::optional<int> row = rowOfSource(list, index)) {
            // Raised before the signal, since a view may read the row while dataChanged is being
            // delivered.
            ++m_rows[*row].revision;
            const QModelIndex at = this->index(*row);
            emit dataChanged(at, at, {revisionRole});
        }
        // Searched from the end, where the typing row stands, so a long story costs few steps.
        const bool typingShown = std::any_of(m_rows.crbegin(), m_rows.crend(),
                                             [](const Row &row) { return row.kind == Kind::typing; });
        if (typingShown != showsTyping()) {
            sync();
            return;
        }
        // The grown line is the last one shown: its text changed. It is not read again here, as
        // a long reply would be copied on every streamed piece; the next structural sync does.
        if (!m_messageRows.isEmpty() && m_messageRows.constLast().list == list && m_messageRows.constLast().index == index) {
            m_lastContentKnown = false;
            emit lastContentChanged();
        }
        emit decorationChanged();
        return;
    }
    // Affection and stage events are computed from the settled messages, so a change in a pending
    // line cannot alter them.
    if (list == RowList::messages)
        refreshDerived();
    if (change == RowChange::replaced) {
        // A replaced line keeps its position, so the map from the last sync still finds its row.
        // If its id is new, the sync below swaps the row itself.
        if (const std::optional<int> row = rowOfSource(list, index)) {
            ++m_rows[*row].revision;
            const QModelIndex at = this->index(*row);
            emit dataChanged(at, at, {revisionRole});
        }
    }
    sync();
    emit decorationChanged();
}

void RoleplayMessageListModel::onStructureChanged()
{
    refreshDerived();
    // Remembered because sync() updates m_lastCount. An equal count afterwards means
    // visibleCountChanged did not go out, and the end of this method then reports the content
    // instead.
    const int countBefore = m_lastCount;
    sync();
    // Lines that kept their identity may still have changed (a reload replaced them).
    if (m_rows.size() > 0) {
        for (Row &row : m_rows)
            ++row.revision;
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {revisionRole});
    }
    // A reload may change the lines' heights without changing their number: a reader at the end
    // stays there, as with streamed text.
    if (countBefore == m_lastCount)
        emit lastContentChanged();
    emit decorationChanged();
}

void RoleplayMessageListModel::onDecorationChanged()
{
    refreshDerived();
    sync();
    // The bubbles read the busy state, the speakers and their affection.
    if (!m_messageRows.isEmpty()) {
        // Only message rows are raised, as they alone have bubbles to fill; the status rows come
        // and go through sync(). The range in dataChanged is inclusive: three messages from row 1
        // on give rows 1 to 3.
        for (int row = m_firstMessageRow; row < m_firstMessageRow + m_messageRows.size(); ++row)
            ++m_rows[row].revision;
        emit dataChanged(index(m_firstMessageRow), index(m_firstMessageRow + int(m_messageRows.size()) - 1),
                         {revisionRole});
    }
    emit decorationChanged();
}

} // namespace halvern
