#include "chat/markdown/CodePieces.h"

#include "chat/markdown/MarkdownSupport.h"
#include "chat/markdown/RichText.h"
#include "chat/markdown/SyntaxHighlighter.h"

#include <algorithm>

namespace halvern {

namespace {

// A newline at the code's end closes its last line; it opens no empty one.
QStringView shownPart(const QString &code)
{
    QStringView view(code);
    return view.endsWith(QLatin1Char('\n')) ? view.chopped(1) : view;
}

} // namespace

CodePieces::CodePieces(QObject *parent) : QAbstractListModel(parent)
{
    m_pieces.append(Piece{});
}

void CodePieces::setCode(const QString &code)
{
    if (code == m_code)
        return;
    const QStringView shown = shownPart(code);
    // A streaming block only grows: its finished pieces are as they were, and only the text
    // from the last piece on is read again.
    const bool grown = shown.size() >= shownLength() && shown.startsWith(this->shown());
    m_code = code;
    cutFrom(grown ? m_pieces.size() - 1 : 0);
    if (!m_streaming)
        colour();
    emit codeChanged();
}

void CodePieces::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    m_language = language;
    if (!m_streaming)
        colour();
    emit languageChanged();
}

void CodePieces::setStreaming(bool streaming)
{
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    // The colours first: a piece's view that learns the block stopped streaming finds them
    // there and is given its text once, coloured.
    colour();
    emit streamingChanged();
}

void CodePieces::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    if (!m_streaming)
        colour();
    emit darkChanged();
}

void CodePieces::cutFrom(qsizetype from)
{
    from = std::clamp<qsizetype>(from, 0, m_pieces.size() - 1);
    QList<Piece> cut;
    qsizetype start = m_pieces[from].start;
    int lines = 0;
    const QStringView shown = this->shown();
    for (qsizetype at = start; at < shown.size(); ++at) {
        if (shown.at(at) != QLatin1Char('\n') || ++lines < kLinesPerPiece)
            continue;
        cut.append(Piece{start, at - start, {}});
        start = at + 1;
        lines = 0;
    }
    cut.append(Piece{start, shown.size() - start, {}});

    const qsizetype oldCount = m_pieces.size();
    const qsizetype newCount = from + cut.size();
    const qsizetype common = std::min(oldCount, newCount);
    for (qsizetype i = from; i < common; ++i)
        m_pieces[i] = cut[i - from];
    if (newCount > oldCount) {
        beginInsertRows({}, int(oldCount), int(newCount - 1));
        for (qsizetype i = oldCount; i < newCount; ++i)
            m_pieces.append(cut[i - from]);
        endInsertRows();
    } else if (newCount < oldCount) {
        beginRemoveRows({}, int(newCount), int(oldCount - 1));
        m_pieces.resize(newCount);
        endRemoveRows();
    }
    // Told once the rows stand: the piece that was last reads that it is no more.
    if (common > from)
        emit dataChanged(index(int(from)), index(int(common - 1)));
    if (newCount != oldCount)
        emit countChanged();
}

void CodePieces::colour()
{
    const auto tokens = m_streaming ? nullptr : SyntaxHighlighter::highlight(m_code, m_language);
    bool changed = false;
    auto token = tokens ? tokens->cbegin() : SyntaxHighlighter::Tokens::const_iterator();
    qsizetype tokenStart = 0; // where *token starts in the code
    for (Piece &piece : m_pieces) {
        QString html;
        if (!m_streaming) {
            const QString text = m_code.mid(piece.start, piece.length);
            if (!tokens) {
                html = RichText::codeHtml(nullptr, text, m_dark, MarkdownSupport::kCodeLineSpacing);
            } else {
                // The tokens that fall in the piece, cut at its ends.
                SyntaxHighlighter::Tokens own;
                const qsizetype end = piece.start + piece.length;
                while (token != tokens->cend() && tokenStart + token->text.size() <= piece.start) {
                    tokenStart += token->text.size();
                    ++token;
                }
                qsizetype at = tokenStart;
                for (auto it = token; it != tokens->cend() && at < end; at += it->text.size(), ++it) {
                    const qsizetype from = std::max(at, piece.start);
                    const qsizetype to = std::min(at + it->text.size(), end);
                    if (to > from)
                        own.append({it->text.mid(from - at, to - from), it->kind});
                }
                html = RichText::codeHtml(&own, text, m_dark, MarkdownSupport::kCodeLineSpacing);
            }
        }
        if (html != piece.html) {
            piece.html = std::move(html);
            changed = true;
        }
    }
    if (changed)
        emit dataChanged(index(0), index(int(m_pieces.size() - 1)), {HtmlRole});
}

QStringView CodePieces::shown() const { return shownPart(m_code); }

int CodePieces::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_pieces.size()); }

QVariant CodePieces::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_pieces.size())
        return {};
    const Piece &piece = m_pieces[index.row()];
    switch (role) {
    case CodeRole:
        return m_code.mid(piece.start, piece.length);
    case HtmlRole:
        return piece.html;
    case StartRole:
        return int(piece.start);
    case LastRole:
        return index.row() == m_pieces.size() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> CodePieces::roleNames() const
{
    return {{CodeRole, "pieceCode"}, {HtmlRole, "pieceHtml"}, {StartRole, "pieceStart"}, {LastRole, "lastPiece"}};
}

int CodePieces::pieceStart(int row) const
{
    return row >= 0 && row < m_pieces.size() ? int(m_pieces[row].start) : 0;
}

int CodePieces::pieceLength(int row) const
{
    return row >= 0 && row < m_pieces.size() ? int(m_pieces[row].length) : 0;
}

int CodePieces::pieceAt(int at) const
{
    // The last piece that starts at or before `at`.
    const auto after = std::upper_bound(m_pieces.cbegin(), m_pieces.cend(), qsizetype(at),
                                        [](qsizetype offset, const Piece &piece) { return offset < piece.start; });
    return std::max(0, int(after - m_pieces.cbegin()) - 1);
}

QString CodePieces::textBetween(int from, int to) const
{
    const qsizetype a = std::clamp<qsizetype>(from, 0, shownLength());
    const qsizetype b = std::clamp<qsizetype>(to, a, shownLength());
    return m_code.mid(a, b - a);
}

} // namespace halvern
