/*
 * Holds the rows of the conversation list and derives their titles and preview lines from stored
 * messages. setRows() turns the shown rows into the wanted ones through removals, moves and
 * insertions, so surviving rows keep their delegates and cached texts. data() works out a title or
 * preview when it is first asked for and stores it in the row; refresh() and refreshAll() drop
 * those caches and tell the views to ask again. Rows point to their records weakly, so a deleted
 * record reads as null until the next setRows().
 */
#include "ConversationListModel.h"

#include "chat/controller/ChatView.h"
#include "chat/markdown/InlineMarkdown.h"
#include "chat/markdown/MarkdownBlock.h"
#include "chat/markdown/TextUnits.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreError.h"
#include "platform/i18n/Localization.h"

#include <QHash>

#include <algorithm>

namespace halvern {

namespace {

// The words of one block's inline Markdown, or the block's text as written when refused.
QString inlineText(const QString &text)
{
    const std::optional<QList<InlineRun>> runs = InlineMarkdown::parse(text);
    if (!runs)
        return text;
    QString out;
    for (const InlineRun &run : *runs)
        out += run.text;
    return out;
}

} // namespace

// Parses just the first kPreviewLength UTF-16 units, so a very long reply costs no more than a
// short one. Block texts are joined by spaces: a heading A followed by a paragraph B gives "A B".
QString previewLine(const QString &content)
{
    qsizetype length = std::min(content.size(), kPreviewLength);
    // A cut between the two halves of a surrogate pair would leave a broken character. With a
    // limit of n and an emoji at units n-1 and n, the length drops to n-1 and the emoji is left
    // out whole.
    if (length < content.size() && length > 0 && content.at(length - 1).isHighSurrogate())
        --length;
    QStringList pieces;
    for (const MarkdownBlock &block : MarkdownBlock::parse(QStringView(content).left(length))) {
        switch (block.kind) {
        case MarkdownBlock::Kind::Code:
            pieces << block.code;
            break;
        // Tables and rules add no piece, so a message made up of nothing else gives an empty line.
        case MarkdownBlock::Kind::Table:
        case MarkdownBlock::Kind::Rule:
            break;
        default:
            pieces << inlineText(block.text);
        }
    }
    QString line = pieces.join(QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString conversationRowTitle(const ConversationRecord &conversation)
{
    const QString title = conversation.title();
    // A title can be a cut one only if its count comes out at the length limit; other titles
    // return here without a fetch.
    if (title.isEmpty() || textunits::graphemeCount(title, kConversationTitleLength) != kConversationTitleLength)
        return title;
    ModelContext *context = conversation.modelContext();
    if (!context)
        return title;
    try {
        FetchDescriptor first;
        first.whereEqual(MessageRecord::Conversation, QVariant(conversation.id())).sorted(MessageRecord::CreatedAt, true);
        first.limit = 1;
        const QList<MessageRecord *> found = context->fetch<MessageRecord>(first);
        // The message must go on past the title and begin with it. "Please plan three days i"
        // against "Please plan three days in Lisbon for us" gets the ellipsis, while a title of
        // the same length that the message does not start with stays as it is.
        if (!found.isEmpty() && found.first()->content().size() > title.size() && found.first()->content().startsWith(title))
            return title + QChar(0x2026);
    } catch (const StoreError &) {
        // Unreadable messages: the stored title is all there is to show.
    }
    return title;
}

QString conversationPreview(const ConversationRecord &conversation)
{
    if (const MessageRecord *latest = conversation.latestMessage())
        return previewLine(latest->content());
    return localized(QStringLiteral("chats.preview.empty"));
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    // Answered before the record check, because the key is stored in the row itself and stays
    // readable after the record is deleted.
    if (role == GroupKeyRole)
        return row.groupKey;
    if (!row.record)
        return {};
    switch (role) {
    case IdRole:
        return row.record->id().toString(QUuid::WithoutBraces);
    case TitleRole:
        // Filled on first request, so rows that are not scrolled into view cost no message fetch
        // or Markdown parsing.
        if (!row.title)
            row.title = conversationRowTitle(*row.record);
        return *row.title;
    case PreviewRole:
        if (!row.preview)
            row.preview = conversationPreview(*row.record);
        return *row.preview;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{IdRole, "conversationID"}, {TitleRole, "title"}, {PreviewRole, "preview"}, {GroupKeyRole, "groupKey"}};
}

void ConversationListModel::changed(int first, int last, const QList<int> &roles)
{
    emit dataChanged(index(first), index(last), roles);
}

void ConversationListModel::setRows(const QList<QPair<QString, ConversationRecord *>> &rows)
{
    // Compared at the end, so countChanged follows the net size: one row out and one in emits
    // nothing.
    const int before = int(m_rows.size());
    QSet<const ConversationRecord *> wanted;
    for (const auto &[key, record] : rows)
        wanted.insert(record);

    // Rows that leave, a run at a time from the end.
    for (int last = int(m_rows.size()) - 1; last >= 0;) {
        // A row whose record has been deleted holds null, and so counts as leaving.
        if (m_rows[last].record && wanted.contains(m_rows[last].record.data())) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !(m_rows[first - 1].record && wanted.contains(m_rows[first - 1].record.data())))
            --first;
        // With A B C D shown and A D wanted, D stays, then B and C go in a single removal of rows
        // 1 to 2. Working from the end keeps the indexes still to be visited valid.
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Then position by position: a row that is there stays, one further down moves up, a
    // conversation not shown yet comes in (consecutive newcomers together).
    QSet<const ConversationRecord *> present;
    for (const Row &row : std::as_const(m_rows))
        present.insert(row.record.data());
    // Rows before i already match the wanted order. From A B C to C A B, C moves from 2 to 0 and
    // the other two are then in place, so one move is enough.
    for (int i = 0; i < rows.size(); ++i) {
        ConversationRecord *record = rows[i].second;
        if (i < m_rows.size() && m_rows[i].record == record) {
            if (m_rows[i].groupKey != rows[i].first) {
                m_rows[i].groupKey = rows[i].first;
                changed(i, i, {GroupKeyRole});
            }
            continue;
        }
        if (present.contains(record)) {
            int from = i + 1;
            // The search has no end test: it relies on `rows` naming each conversation once, so a
            // present record that is not yet placed must lie below i.
            while (m_rows[from].record != record)
                ++from;
            // The row moves up, so the destination passed to Qt equals its final index; a downward
            // move would need one more.
            beginMoveRows({}, from, from, {}, i);
            m_rows.move(from, i);
            endMoveRows();
            if (m_rows[i].groupKey != rows[i].first) {
                m_rows[i].groupKey = rows[i].first;
                changed(i, i, {GroupKeyRole});
            }
            continue;
        }
        int end = i;
        // The run of newcomers stops at the first conversation already shown, which has to be
        // moved rather than inserted.
        while (end + 1 < rows.size() && !present.contains(rows[end + 1].second))
            ++end;
        beginInsertRows({}, i, end);
        for (int k = i; k <= end; ++k) {
            m_rows.insert(k, Row{rows[k].first, QPointer<ConversationRecord>(rows[k].second), std::nullopt, std::nullopt});
            present.insert(rows[k].second);
        }
        endInsertRows();
        // The loop's own increment then goes on behind the inserted run.
        i = end;
    }
    if (before != m_rows.size())
        emit countChanged();
}

void ConversationListModel::refresh(const QSet<QUuid> &conversations)
{
    if (conversations.isEmpty())
        return;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        if (row.record && conversations.contains(row.record->id())) {
            // Caches are cleared before the signal, since a view may call data() while handling it
            // and would get the old text back.
            row.preview.reset();
            row.title.reset();
            changed(i, i, {TitleRole, PreviewRole});
        }
    }
}

void ConversationListModel::refreshAll()
{
    for (const Row &row : std::as_const(m_rows)) {
        row.preview.reset();
        row.title.reset();
    }
    // One signal covers the whole range; an empty list has no valid last index, so nothing is
    // sent.
    if (!m_rows.isEmpty())
        changed(0, int(m_rows.size()) - 1, {TitleRole, PreviewRole});
}

} // namespace halvern
