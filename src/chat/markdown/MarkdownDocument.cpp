#include "chat/markdown/MarkdownDocument.h"

#include "chat/markdown/LiveBlockModel.h"
#include "chat/markdown/MarkdownText.h"
#include "platform/async/WorkerPool.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace halvern {

MarkdownDocument::MarkdownDocument(QObject *parent) : QAbstractListModel(parent), m_live(new LiveBlockModel(this))
{
    // A row's block or spacing reaches the view through the live rows; a change of its
    // liveness or height alone does not concern them.
    connect(this, &QAbstractItemModel::dataChanged, m_live,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                const bool placeOnly = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [](int role) {
                    return role == LiveRole || role == ExtentRole;
                });
                if (!placeOnly)
                    m_live->documentRowsChanged(from.row(), to.row());
            });
}

QAbstractItemModel *MarkdownDocument::liveBlocks() const { return m_live; }

qsizetype MarkdownDocument::liveFirst() const { return m_live->first(); }

bool MarkdownDocument::isLive(qsizetype row) const { return row >= m_live->first() && row < m_live->end(); }

void MarkdownDocument::beginHeightsChange()
{
    if (m_heightChanges++ == 0)
        emit heightsAboutToChange();
}

void MarkdownDocument::endHeightsChange()
{
    if (--m_heightChanges == 0)
        emit heightsChanged();
}

void MarkdownDocument::setText(const QString &text)
{
    if (text == m_text && !m_text.isNull())
        return;
    m_text = text;
    refresh();
    emit textChanged();
}

void MarkdownDocument::setStreaming(bool streaming)
{
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    refresh();
    emit streamingChanged();
}

void MarkdownDocument::setBodySize(qreal size)
{
    if (qFuzzyCompare(size, m_bodySize))
        return;
    m_bodySize = size;
    beginHeightsChange();
    forgetHeights();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const double pad = MarkdownText::topPadding(m_rows[i].block.kind,
                                                    i > 0 ? std::optional(m_rows[i - 1].block.kind) : std::nullopt, m_bodySize);
        if (pad != m_rows[i].topPadding) {
            m_rows[i].topPadding = pad;
            emit dataChanged(index(int(i)), index(int(i)), {TopPaddingRole});
        }
    }
    updateLive();
    endHeightsChange();
    emit bodySizeChanged();
}

template<typename Get>
void MarkdownDocument::apply(qsizetype count, qsizetype firstCandidate, Get get)
{
    const qsizetype old = m_rows.size();
    const qsizetype common = std::min(old, count);
    for (qsizetype i = std::min(firstCandidate, common); i < common; ++i) {
        const MarkdownBlock &block = get(i);
        const double pad = MarkdownText::topPadding(block.kind, i > 0 ? std::optional(get(i - 1).kind) : std::nullopt, m_bodySize);
        Row &row = m_rows[i];
        if (row.block == block && row.topPadding == pad)
            continue;
        if (!(row.block == block)) {
            row.drawnHeight = -1;
            row.estimate = -1;
            ++row.revision;
        }
        row.block = block;
        row.topPadding = pad;
        emit dataChanged(index(int(i)), index(int(i)));
    }
    if (count < old) {
        // The live rows never stand for rows that are gone.
        m_live->setSpan(std::min(m_live->first(), count), std::min(m_live->end(), count));
        beginRemoveRows({}, int(count), int(old - 1));
        m_rows.resize(count);
        endRemoveRows();
    } else if (count > old) {
        beginInsertRows({}, int(old), int(count - 1));
        for (qsizetype i = old; i < count; ++i) {
            const MarkdownBlock &block = get(i);
            // Not live until updateLive takes them into the live span.
            Row row;
            row.block = block;
            row.topPadding = MarkdownText::topPadding(block.kind, i > 0 ? std::optional(get(i - 1).kind) : std::nullopt, m_bodySize);
            m_rows.append(std::move(row));
        }
        endInsertRows();
    }
    if (count != old)
        emit countChanged();
    updateLive();
}

void MarkdownDocument::setLineWidth(qreal width)
{
    if (qFuzzyCompare(width + 1, m_lineWidth + 1))
        return;
    m_lineWidth = width;
    // Drawn heights change with the width: the live rows report theirs again, the others fall
    // back to estimates.
    beginHeightsChange();
    forgetHeights();
    updateLive();
    endHeightsChange();
    emit lineWidthChanged();
}

void MarkdownDocument::setViewport(qreal top, qreal bottom)
{
    if (m_hasViewport && top == m_viewTop && bottom == m_viewBottom)
        return;
    m_hasViewport = true;
    m_viewTop = top;
    m_viewBottom = bottom;
    updateLive();
}

void MarkdownDocument::measure(int row, qreal height)
{
    if (row < 0 || row >= m_rows.size() || !isLive(row))
        return;
    m_rows[row].drawnHeight = height;
}

double MarkdownDocument::extentAt(qsizetype row) const
{
    const Row &r = m_rows.at(row);
    if (r.drawnHeight >= 0)
        return r.drawnHeight;
    // Whole points, as drawn text stands: a fractional height would make the list round its
    // position and lose the place being read.
    if (r.estimate < 0)
        r.estimate = std::ceil(estimatedHeight(r.block));
    return r.estimate;
}

void MarkdownDocument::forgetHeights()
{
    // Live rows draw their blocks and report new heights themselves; the placeholders take new
    // estimates.
    qsizetype rangeFrom = -1;
    for (qsizetype i = 0; i <= m_rows.size(); ++i) {
        const bool placeholder = i < m_rows.size() && !isLive(i);
        if (i < m_rows.size()) {
            m_rows[i].estimate = -1;
            if (placeholder)
                m_rows[i].drawnHeight = -1;
        }
        if (placeholder && rangeFrom < 0)
            rangeFrom = i;
        if (!placeholder && rangeFrom >= 0) {
            emit dataChanged(index(int(rangeFrom)), index(int(i - 1)), {ExtentRole});
            rangeFrom = -1;
        }
    }
}

double MarkdownDocument::estimatedHeight(const MarkdownBlock &block) const
{
    // Rough on purpose: it only sizes blocks nobody has looked at yet, and is replaced by the
    // drawn height as soon as the block comes near the view.
    const double line = m_bodySize * 1.3 + MarkdownText::lineSpacing(m_bodySize);
    const double charsPerLine = std::max(1.0, m_lineWidth / (m_bodySize * 0.5));
    const auto wrappedLines = [charsPerLine](const QString &text) {
        double lines = 0;
        qsizetype start = 0;
        while (true) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            const qsizetype length = (end < 0 ? text.size() : end) - start;
            lines += std::max(1.0, std::ceil(double(length) / charsPerLine));
            if (end < 0)
                return lines;
            start = end + 1;
        }
    };
    switch (block.kind) {
    case MarkdownBlock::Kind::Code:
        return 58 + (block.code.count(QLatin1Char('\n')) + 1) * (MarkdownText::codeSize(m_bodySize) * 1.3 + 4);
    case MarkdownBlock::Kind::Table:
        return 2 + (block.table.rows.size() + (block.table.header ? 1 : 0)) * (line + 12);
    case MarkdownBlock::Kind::Rule:
        return 1;
    case MarkdownBlock::Kind::Heading:
        return wrappedLines(block.text) * (MarkdownText::headingSize(block.level, m_bodySize) * 1.3);
    default:
        return wrappedLines(block.text) * line;
    }
}

void MarkdownDocument::updateLive()
{
    const qsizetype count = m_rows.size();
    // Without a viewport every row is live.
    qsizetype first = 0;
    qsizetype end = count;
    std::vector<double> heights(size_t(count), 0.0);
    if (m_hasViewport) {
        std::vector<double> tops(size_t(count) + 1, 0.0);
        for (qsizetype i = 0; i < count; ++i) {
            heights[size_t(i)] = m_rows.at(i).topPadding + extentAt(i);
            tops[size_t(i) + 1] = tops[size_t(i)] + heights[size_t(i)];
        }
        // The first run of rows reaching into `reach` around the view; [count, count) for none.
        const auto runWithin = [&](double reach) {
            const double from = m_viewTop - reach;
            const double to = m_viewBottom + reach;
            qsizetype runFirst = -1;
            for (qsizetype i = 0; i < count; ++i) {
                const bool within = tops[size_t(i) + 1] >= from && tops[size_t(i)] <= to;
                if (within && runFirst < 0)
                    runFirst = i;
                else if (!within && runFirst >= 0)
                    return std::pair{runFirst, i};
            }
            return runFirst < 0 ? std::pair{count, count} : std::pair{runFirst, count};
        };
        const double margin = std::max<double>(kViewportMargin, m_viewBottom - m_viewTop);
        std::tie(first, end) = runWithin(margin);
        // Rows come alive within one margin of the view. Past it, the live rows at either end
        // stay until the outermost is two margins away, and then all those past one margin go
        // at once: a view that moves a little at each update, following a streaming reply, lets
        // rows go in batches, not a few at every move (each time one more frame to draw).
        if (m_liveFollowsViewport && first < end) {
            const auto [keepFirst, keepEnd] = runWithin(2 * margin);
            const qsizetype oldFirst = m_live->first();
            const qsizetype oldEnd = std::min(m_live->end(), count);
            if (oldFirst >= keepFirst && oldFirst < first && oldEnd > first)
                first = oldFirst;
            if (oldEnd <= keepEnd && oldEnd > end && oldFirst < end)
                end = oldEnd;
        }
    }
    m_liveFollowsViewport = m_hasViewport;
    double above = 0;
    double below = 0;
    for (qsizetype i = 0; i < first; ++i)
        above += heights[size_t(i)];
    for (qsizetype i = end; i < count; ++i)
        below += heights[size_t(i)];
    const qsizetype oldFirst = m_live->first();
    const qsizetype oldEnd = m_live->end();
    if (first == oldFirst && end == oldEnd && above == m_heightAbove && below == m_heightBelow)
        return;
    beginHeightsChange();
    m_live->setSpan(first, end);
    m_heightAbove = above;
    m_heightBelow = below;
    // The rows that came or went: the two spans apart, or what lies between their two starts and
    // between their two ends.
    const auto announce = [this](qsizetype from, qsizetype until) {
        until = std::min(until, m_rows.size());
        if (from < until)
            emit dataChanged(index(int(from)), index(int(until - 1)), {LiveRole, ExtentRole});
    };
    if (first >= oldEnd || end <= oldFirst) {
        announce(oldFirst, oldEnd);
        announce(first, end);
    } else {
        announce(std::min(first, oldFirst), std::max(first, oldFirst));
        announce(std::min(end, oldEnd), std::max(end, oldEnd));
    }
    emit liveSpanChanged();
    endHeightsChange();
}

namespace {

// A reply at least this long that stops streaming is parsed whole on a worker: what it shows was
// parsed as it streamed, and parsing it all again held the main thread at the reply's end.
constexpr qsizetype kWorkerParseCharacters = 16 * 1024;

} // namespace

void MarkdownDocument::refresh()
{
    const quint64 generation = ++m_parseGeneration;
    if (!m_streaming && m_stream.size() > 0 && m_text.size() >= kWorkerParseCharacters) {
        // The rows stay as streamed until the whole parse is back; only what it changes (a
        // last block closed, a table's alignment) is announced then.
        QPointer<MarkdownDocument> self(this);
        QtConcurrent::run(&workerPool(), [text = m_text] { return MarkdownBlock::parse(text); })
            .then(this, [self, generation](const QList<MarkdownBlock> &parsed) {
                if (!self || generation != self->m_parseGeneration || self->m_streaming)
                    return;
                self->m_stream.reset();
                self->apply(parsed.size(), 0, [&parsed](qsizetype i) -> const MarkdownBlock & { return parsed.at(i); });
            });
        return;
    }
    if (m_streaming) {
        m_stream.update(m_text);
        const qsizetype first = m_stream.lastUpdateWasIncremental() ? m_stream.unchangedCount() : 0;
        apply(m_stream.size(), first, [this](qsizetype i) -> const MarkdownBlock & { return m_stream.at(i); });
        return;
    }
    m_stream.reset();
    const QList<MarkdownBlock> parsed = MarkdownText::blocks(m_text, true);
    apply(parsed.size(), 0, [&parsed](qsizetype i) -> const MarkdownBlock & { return parsed.at(i); });
}

int MarkdownDocument::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariantMap MarkdownDocument::blockToVariant(const MarkdownBlock &block)
{
    QVariantMap m;
    m.insert(QStringLiteral("kind"), MarkdownBlock::kindName(block.kind));
    switch (block.kind) {
    case MarkdownBlock::Kind::Paragraph:
    case MarkdownBlock::Kind::Quote:
        m.insert(QStringLiteral("text"), block.text);
        break;
    case MarkdownBlock::Kind::Heading:
        m.insert(QStringLiteral("text"), block.text);
        m.insert(QStringLiteral("level"), block.level);
        break;
    case MarkdownBlock::Kind::Bullet:
    case MarkdownBlock::Kind::Ordered:
        m.insert(QStringLiteral("text"), block.text);
        m.insert(QStringLiteral("indent"), block.indent);
        m.insert(QStringLiteral("number"), block.number);
        m.insert(QStringLiteral("marker"), block.kind == MarkdownBlock::Kind::Bullet ? MarkdownText::bulletMarker(block.indent)
                                                                                      : block.number + QLatin1Char('.'));
        m.insert(QStringLiteral("leadingPadding"), MarkdownText::listLeadingPadding(block.kind, block.indent));
        break;
    case MarkdownBlock::Kind::Code:
        m.insert(QStringLiteral("language"), block.language);
        m.insert(QStringLiteral("code"), block.code);
        break;
    case MarkdownBlock::Kind::Table:
        // The table itself, not its cells as values: the grid reads only the rows that changed.
        m.insert(QStringLiteral("table"), QVariant::fromValue(block.table));
        break;
    case MarkdownBlock::Kind::Rule:
        break;
    }
    return m;
}

QVariant MarkdownDocument::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole: return MarkdownBlock::kindName(row.block.kind);
    case BlockRole: return blockToVariant(row.block);
    case TopPaddingRole: return row.topPadding;
    case LiveRole: return isLive(index.row());
    case ExtentRole: return extentAt(index.row());
    case RevisionRole: return row.revision;
    default: return {};
    }
}

QHash<int, QByteArray> MarkdownDocument::roleNames() const
{
    return {{KindRole, "kind"}, {BlockRole, "block"}, {TopPaddingRole, "topPadding"}, {LiveRole, "live"}, {ExtentRole, "extent"},
            {RevisionRole, "revision"}};
}

QVariantMap MarkdownDocument::blockData(int row) const
{
    return row >= 0 && row < m_rows.size() ? blockToVariant(m_rows.at(row).block) : QVariantMap();
}

QList<MarkdownBlock> MarkdownDocument::blocks() const
{
    QList<MarkdownBlock> out;
    out.reserve(m_rows.size());
    for (const Row &row : m_rows)
        out.append(row.block);
    return out;
}

} // namespace halvern
