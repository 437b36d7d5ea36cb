/*
 * Keeps one entry per row of the document's live model and stacks their views, so entry i stands
 * for document row liveFirst() + i. Model signals reach rowsInserted, rowsRemoved and rowsChanged,
 * which get views through acquire, fill them through assign and hand them back through release.
 * Heights flow the other way: a view's height is passed to the document with measure, and relayout
 * then places the views from the document's paddings and sums. m_holds counts the changes in
 * progress; while it is above zero, relayout just notes in m_layoutHeld that it was asked for.
 */
#include "chat/markdown/MarkdownBlockColumn.h"

#include "chat/markdown/MarkdownDocument.h"
#include "chat/markdown/MarkdownInlineBlock.h"
#include "chat/markdown/MarkdownText.h"

#include <QQmlContext>

namespace halvern {

MarkdownBlockColumn::MarkdownBlockColumn(QQuickItem *parent)
    : QQuickItem(parent), m_above(new QQuickItem(this)), m_below(new QQuickItem(this))
{
    m_above->setObjectName(QStringLiteral("markdownAbove"));
    m_below->setObjectName(QStringLiteral("markdownBelow"));
}

MarkdownBlockColumn::~MarkdownBlockColumn()
{
    // The views go with this item (their QObject parent); nothing may lay them out meanwhile.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.item)
            disconnect(entry.item, nullptr, this, nullptr);
}

// Kinds not named here are text blocks and share one pool, so a paragraph's view can later show a
// heading.
MarkdownBlockColumn::Group MarkdownBlockColumn::groupOf(MarkdownBlock::Kind kind)
{
    switch (kind) {
    case MarkdownBlock::Kind::Code: return Code;
    case MarkdownBlock::Kind::Table: return Table;
    case MarkdownBlock::Kind::Rule: return Rule;
    default: return Inline;
    }
}

int MarkdownBlockColumn::pooledCount() const
{
    int count = 0;
    for (const auto &pool : m_pools)
        count += int(pool.size());
    return count;
}

void MarkdownBlockColumn::setDocument(MarkdownDocument *document)
{
    if (m_document == document)
        return;
    if (m_document) {
        disconnect(m_document, nullptr, this, nullptr);
        disconnect(m_document->liveBlocks(), nullptr, this, nullptr);
    }
    m_document = document;
    // Once the old document is disconnected, a hold it had opened would never be closed and would
    // block layout for good.
    m_holds = 0;
    if (document) {
        QAbstractItemModel *live = document->liveBlocks();
        connect(live, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { rowsInserted(first, last); });
        connect(live, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { rowsRemoved(first, last); });
        connect(live, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) { rowsChanged(from.row(), to.row()); });
        connect(live, &QAbstractItemModel::modelReset, this, &MarkdownBlockColumn::rebuild);
        connect(document, &MarkdownDocument::liveSpanChanged, this, &MarkdownBlockColumn::relayout);
        // Many rows changing together are laid out once, after the last.
        connect(document, &MarkdownDocument::heightsAboutToChange, this, [this] { ++m_holds; });
        connect(document, &MarkdownDocument::heightsChanged, this, [this] {
            // The guard covers an end signal whose start was not counted, as when the document was
            // set between the two. Layout runs at the outermost end, and only if it was asked for
            // meanwhile.
            if (m_holds > 0 && --m_holds == 0 && m_layoutHeld)
                relayout();
        });
        connect(document, &QObject::destroyed, this, [this] { setDocument(nullptr); });
    }
    rebuild();
    emit documentChanged();
}

void MarkdownBlockColumn::setDelegate(Group group, QQmlComponent *component)
{
    if (m_delegates[group] == component)
        return;
    m_delegates[group] = component;
    // Views made from the old delegate do not go back to its pool.
    for (QQuickItem *item : std::as_const(m_pools[group]))
        delete item;
    m_pools[group].clear();
    if (isComponentComplete())
        rebuild();
    emit delegatesChanged();
}

void MarkdownBlockColumn::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

void MarkdownBlockColumn::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // relayout sets the implicit height, which can bring a height change back here; stopping at an
    // equal width keeps that from starting another layout.
    if (newGeometry.width() == oldGeometry.width())
        return;
    // Each new width may change a view's height and so call itemHeightChanged; the hold gathers
    // these into one layout.
    ++m_holds;
    m_above->setWidth(width());
    m_below->setWidth(width());
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.item)
            entry.item->setWidth(width());
    if (--m_holds == 0)
        relayout();
}

void MarkdownBlockColumn::clear()
{
    // The list is emptied before the views go, so code reached from the signals of release finds
    // no entry for a view already handed back.
    const QList<Entry> entries = std::exchange(m_entries, {});
    for (const Entry &entry : entries)
        release(entry);
}

void MarkdownBlockColumn::rebuild()
{
    // Delegates and document may be set in any order while the component is created;
    // componentComplete then builds the views once.
    if (!isComponentComplete())
        return;
    ++m_holds;
    clear();
    if (m_document) {
        if (const int count = m_document->liveBlocks()->rowCount(); count > 0)
            rowsInserted(0, count - 1);
    }
    --m_holds;
    relayout();
}

// Gives the row a view from its group's pool, or makes one. The item stays null when the group has
// no delegate or the delegate's root is not a QQuickItem; callers keep such an entry too, so that
// entries and rows stay aligned.
MarkdownBlockColumn::Entry MarkdownBlockColumn::acquire(qsizetype row)
{
    Entry entry;
    entry.group = groupOf(m_document->blockAt(row).kind);
    if (QList<QQuickItem *> &pool = m_pools[entry.group]; !pool.isEmpty()) {
        entry.item = pool.takeLast();
        // The fields are set while the view is still detached, so it does not enter the scene with
        // its former block's content.
        assign(entry, row);
        entry.item->setParentItem(this);
        emit poolChanged();
    } else if (QQmlComponent *component = m_delegates[entry.group]) {
        QQmlContext *context = component->creationContext() ? component->creationContext() : qmlContext(this);
        QObject *object = component->beginCreate(context);
        entry.item = qobject_cast<QQuickItem *>(object);
        if (!entry.item) {
            delete object;
            return entry;
        }
        // The QObject parent owns the view, the visual parent draws it. release clears just the
        // second, so pooled views are still destroyed with the column.
        entry.item->setParent(this);
        entry.item->setParentItem(this);
        // An inline view's first build takes the block's fields with its style, once; the others
        // take theirs after their own initial values.
        const bool inlineView = qobject_cast<MarkdownInlineBlock *>(entry.item) != nullptr;
        if (inlineView)
            assign(entry, row);
        component->completeCreate();
        if (!inlineView)
            assign(entry, row);
        ++m_made;
        emit poolChanged();
    } else {
        return entry;
    }
    QQuickItem *item = entry.item;
    // Connected last: during assign the view is not yet in m_entries, and the caller measures it
    // once it is.
    connect(item, &QQuickItem::heightChanged, this, [this, item] { itemHeightChanged(item); });
    return entry;
}

void MarkdownBlockColumn::release(Entry entry)
{
    QQuickItem *item = entry.item;
    if (!item)
        return;
    // Comes first, so that a height change while the view is detached is not reported for its old
    // row.
    disconnect(item, nullptr, this, nullptr);
    // Out of the window, its texts (a table's cells too) let go of their selections.
    item->setParentItem(nullptr);
    // A pooled view remains a QObject child of the column, where a search by name would still find
    // it as its old row.
    item->setObjectName(QString());
    if (m_delegates[entry.group] && m_pools[entry.group].size() < kPoolLimit)
        m_pools[entry.group].append(item);
    else
        delete item;
    emit poolChanged();
}

void MarkdownBlockColumn::assign(const Entry &entry, qsizetype row)
{
    QQuickItem *item = entry.item;
    const MarkdownBlock &block = m_document->blockAt(row);
    item->setObjectName(QStringLiteral("markdownBlock%1").arg(row));
    item->setWidth(width());
    if (auto *inlineBlock = qobject_cast<MarkdownInlineBlock *>(item)) {
        const bool listItem = block.kind == MarkdownBlock::Kind::Bullet || block.kind == MarkdownBlock::Kind::Ordered;
        QString marker;
        if (block.kind == MarkdownBlock::Kind::Bullet)
            marker = MarkdownText::bulletMarker(block.indent);
        else if (block.kind == MarkdownBlock::Kind::Ordered)
            marker = block.number + QLatin1Char('.');
        // Blocks other than headings have level 0 and are passed as 1. An ordered item numbered
        // "3" gets the marker "3.", and blocks outside lists get an empty marker and no leading
        // padding.
        inlineBlock->setBlock(MarkdownBlock::kindName(block.kind), block.text, std::max(1, block.level), marker,
                              listItem ? MarkdownText::listLeadingPadding(block.kind, block.indent) : 0);
        return;
    }
    // Other views take the fields they declare.
    const QVariantMap fields = MarkdownDocument::blockToVariant(block);
    const QMetaObject *meta = item->metaObject();
    // setProperty on an undeclared name would create a dynamic property, so fields the view lacks
    // are skipped.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (it.key() != QLatin1String("kind") && meta->indexOfProperty(it.key().toUtf8().constData()) >= 0)
            item->setProperty(it.key().toUtf8().constData(), it.value());
}

void MarkdownBlockColumn::rowsInserted(int first, int last)
{
    if (!m_document || !isComponentComplete())
        return;
    ++m_holds;
    for (int i = first; i <= last; ++i) {
        // The model has already moved its span when it signals, so liveFirst() is the new start
        // and i needs no correction.
        const Entry entry = acquire(m_document->liveFirst() + i);
        m_entries.insert(i, entry);
        if (!entry.item)
            continue;
        // Children stand in the order they are drawn in: for reading order and focus.
        QQuickItem *before = m_above;
        // Entries without a view are passed over; with none before it that has one, the item goes
        // right after the upper space.
        for (int j = i - 1; j >= 0; --j)
            if (m_entries.at(j).item) {
                before = m_entries.at(j).item;
                break;
            }
        entry.item->stackAfter(before);
        m_document->measure(int(m_document->liveFirst() + i), entry.item->height());
    }
    --m_holds;
    relayout();
}

void MarkdownBlockColumn::rowsRemoved(int first, int last)
{
    // Before the component is complete the model may already have rows while m_entries is empty.
    if (first >= m_entries.size())
        return;
    last = std::min<int>(last, int(m_entries.size()) - 1);
    const QList<Entry> gone = m_entries.mid(first, last - first + 1);
    m_entries.remove(first, last - first + 1);
    for (const Entry &entry : gone)
        release(entry);
    relayout();
}

void MarkdownBlockColumn::rowsChanged(int first, int last)
{
    if (!m_document)
        return;
    ++m_holds;
    // Before completion this makes last -1 and the loop does nothing.
    last = std::min<int>(last, int(m_entries.size()) - 1);
    for (int i = first; i <= last; ++i) {
        const qsizetype row = m_document->liveFirst() + i;
        Entry &entry = m_entries[i];
        if (entry.item && groupOf(m_document->blockAt(row).kind) == entry.group) {
            assign(entry, row);
            m_document->measure(int(row), entry.item->height());
            continue;
        }
        // Another kind of block: a view of its kind in place of the old one.
        release(std::exchange(entry, {}));
        // The exchange left an empty entry, so rowsRemoved has no view to release a second time.
        // One entry goes and one comes, which keeps the later indexes valid; the reference is not
        // used after this.
        rowsRemoved(i, i);
        rowsInserted(i, i);
    }
    --m_holds;
    relayout();
}

void MarkdownBlockColumn::itemHeightChanged(QQuickItem *item)
{
    if (!m_document)
        return;
    // Mostly the last block, growing as the reply streams.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries.at(i).item == item) {
            m_document->measure(int(m_document->liveFirst() + i), item->height());
            break;
        }
    }
    relayout();
}

// Places everything from the top. With 100 above, a padding of 8 and a view 40 high, the view
// stands at 108 and the next row starts from 148; 200 below then makes the implicit height 348.
void MarkdownBlockColumn::relayout()
{
    if (m_holds > 0) {
        m_layoutHeld = true;
        return;
    }
    m_layoutHeld = false;
    const qreal above = m_document ? m_document->heightAbove() : 0;
    const qreal below = m_document ? m_document->heightBelow() : 0;
    m_above->setSize({width(), above});
    qreal y = above;
    if (m_document) {
        const qsizetype first = m_document->liveFirst();
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const qsizetype row = first + i;
            // The entries can briefly outnumber the document's rows, and the per-row calls below
            // need a row that exists.
            if (row >= m_document->count())
                break;
            y += m_document->topPaddingAt(row);
            if (QQuickItem *item = m_entries.at(i).item) {
                item->setPosition({0, y});
                y += item->height();
            } else {
                // A row without a view still takes the extent the document holds for it, so the
                // rows after it keep their places.
                y += m_document->extentAt(row);
            }
        }
    }
    m_below->setPosition({0, y});
    m_below->setSize({width(), below});
    setImplicitHeight(y + below);
}

} // namespace halvern
