#include "chat/markdown/MarkdownDocument.h"

#include "chat/markdown/MarkdownTableCells.h"
#include "chat/markdown/MarkdownText.h"

namespace halvern {

MarkdownDocument::MarkdownDocument(QObject *parent) : QAbstractListModel(parent) {}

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
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const double pad = MarkdownText::topPadding(m_rows[i].block.kind,
                                                    i > 0 ? std::optional(m_rows[i - 1].block.kind) : std::nullopt, m_bodySize);
        if (pad != m_rows[i].topPadding) {
            m_rows[i].topPadding = pad;
            emit dataChanged(index(int(i)), index(int(i)), {TopPaddingRole});
        }
    }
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
        row.block = block;
        row.topPadding = pad;
        emit dataChanged(index(int(i)), index(int(i)));
    }
    if (count < old) {
        beginRemoveRows({}, int(count), int(old - 1));
        m_rows.resize(count);
        endRemoveRows();
    } else if (count > old) {
        beginInsertRows({}, int(old), int(count - 1));
        for (qsizetype i = old; i < count; ++i) {
            const MarkdownBlock &block = get(i);
            m_rows.append({block, MarkdownText::topPadding(block.kind, i > 0 ? std::optional(get(i - 1).kind) : std::nullopt, m_bodySize)});
        }
        endInsertRows();
    }
    if (count != old)
        emit countChanged();
}

void MarkdownDocument::refresh()
{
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
        m.insert(QStringLiteral("table"), MarkdownTableCells::toVariant(block.table));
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
    default: return {};
    }
}

QHash<int, QByteArray> MarkdownDocument::roleNames() const
{
    return {{KindRole, "kind"}, {BlockRole, "block"}, {TopPaddingRole, "topPadding"}};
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
