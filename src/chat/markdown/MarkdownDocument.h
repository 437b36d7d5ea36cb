#pragma once

#include "chat/markdown/MarkdownBlock.h"
#include "chat/markdown/StreamingMarkdownParser.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class LiveBlockModel;

// The blocks of one message text as a list model. Rows keep their identity while the text
// changes: an update touches only the rows whose block (or spacing) changed and inserts or
// removes rows at the end, so views keep the delegates of unchanged leading blocks. While the
// text streams it is parsed incrementally and not cached; once it settles, it is parsed (or
// found) through the block cache.
//
// A long text draws only the blocks near the visible part of the window (the viewport): the
// other rows are "not live" and stand, as two spaces above and below the drawn ones, for their
// last drawn heights (or estimates from their text), so memory and frame cost follow what is on
// screen, not the text's length.
class MarkdownDocument : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(qreal bodySize READ bodySize WRITE setBodySize NOTIFY bodySizeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The width the blocks are laid out in; estimates the height of blocks not yet drawn.
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    // The live rows only, for a view to make items of; the rows above and below them stand for
    // these heights (each row with its top padding).
    Q_PROPERTY(QAbstractItemModel *liveBlocks READ liveBlocks CONSTANT)
    Q_PROPERTY(qreal heightAbove READ heightAbove NOTIFY liveSpanChanged)
    Q_PROPERTY(qreal heightBelow READ heightBelow NOTIFY liveSpanChanged)
public:
    enum Role { KindRole = Qt::UserRole + 1, BlockRole, TopPaddingRole, LiveRole, ExtentRole, RevisionRole };

    explicit MarkdownDocument(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    qreal bodySize() const { return m_bodySize; }
    void setBodySize(qreal size);
    int count() const { return int(m_rows.size()); }
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);

    // The visible part of the window in the document's coordinates (its top is 0). Rows within
    // one viewport height (at least kViewportMargin) of it are live, and live rows stay live
    // until twice as far. Until a viewport is set every row is live.
    Q_INVOKABLE void setViewport(qreal top, qreal bottom);
    // The drawn height of a live row's block (without its top padding).
    Q_INVOKABLE void measure(int row, qreal height);
    bool isLive(qsizetype row) const;
    QAbstractItemModel *liveBlocks() const;
    // The document row the first live row shows.
    qsizetype liveFirst() const;
    qreal heightAbove() const { return m_heightAbove; }
    qreal heightBelow() const { return m_heightBelow; }
    // The height a row stands for when not drawn: its last drawn height, else an estimate.
    double extentAt(qsizetype row) const;

    static constexpr double kViewportMargin = 600;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<MarkdownBlock> blocks() const;
    const MarkdownBlock &blockAt(qsizetype row) const { return m_rows.at(row).block; }
    double topPaddingAt(qsizetype row) const { return m_rows.at(row).topPadding; }
    int revisionAt(qsizetype row) const { return m_rows.at(row).revision; }
    static QVariantMap blockToVariant(const MarkdownBlock &block);
    // The fields of one row's block, read by a view only while it draws the row (a long text's
    // placeholders never convert theirs); the row's "revision" changes whenever they do.
    Q_INVOKABLE QVariantMap blockData(int row) const;

signals:
    void textChanged();
    void streamingChanged();
    void bodySizeChanged();
    void countChanged();
    void lineWidthChanged();
    void liveSpanChanged();
    // Around a change of the heights of many rows at once (a new width or size) or of the live
    // span: a view may lay its rows out once after it rather than once per row.
    void heightsAboutToChange();
    void heightsChanged();

private:
    struct Row {
        MarkdownBlock block;
        double topPadding = 0;
        double drawnHeight = -1; // none yet
        mutable double estimate = -1; // worked out when first needed
        int revision = 0;
    };

    void refresh();
    // Announce the heights' change once, however many steps within it change them.
    void beginHeightsChange();
    void endHeightsChange();
    // Makes the rows near the viewport the live span, announcing only the rows that came or went.
    void updateLive();
    double estimatedHeight(const MarkdownBlock &block) const;
    // After a change of width or size: estimates and the heights of undrawn rows are stale.
    void forgetHeights();
    template<typename Get>
    void apply(qsizetype count, qsizetype firstCandidate, Get get);

    QString m_text;
    bool m_streaming = false;
    qreal m_bodySize = 14;
    QList<Row> m_rows;
    qreal m_lineWidth = 0;
    bool m_hasViewport = false;
    // The live rows were chosen for a viewport: those still near it stay live.
    bool m_liveFollowsViewport = false;
    qreal m_viewTop = 0;
    qreal m_viewBottom = 0;
    StreamingMarkdownParser m_stream;
    // Counts the parses asked for: a parse done on a worker is applied only if it is the last.
    quint64 m_parseGeneration = 0;
    LiveBlockModel *m_live;
    qreal m_heightAbove = 0;
    qreal m_heightBelow = 0;
    int m_heightChanges = 0;
};

} // namespace halvern
