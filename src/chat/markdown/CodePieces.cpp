/*
 * Splits a code block into list rows of at most `kLinesPerPiece` lines, each with its text and,
 * once coloured, its html. `setCode` cuts the rows as offsets into `m_code`. The html comes from
 * one token list read over the whole code, which `colourSome` walks forward, so pieces are
 * coloured in ascending order and the walk's position is kept between calls. While streaming there
 * is no html; when streaming ends, the CodeColouring queue calls `colourSome` in steps, whereas a
 * new code, language or look colours everything at once.
 */
#include "chat/markdown/CodePieces.h"

#include "chat/markdown/CodeColouring.h"
#include "chat/markdown/MarkdownSupport.h"
#include "chat/markdown/RichText.h"

#include <algorithm>

namespace halvern {

namespace {

// A newline at the code's end closes its last line; it opens no empty one.
QStringView shownPart(const QString &code)
{
    // At most one newline goes, and only at the end, so offsets into the view also hold in
    // `m_code`. The view borrows the string's data and must not outlive it.
    QStringView view(code);
    return view.endsWith(QLatin1Char('\n')) ? view.chopped(1) : view;
}

} // namespace

CodePieces::CodePieces(QObject *parent) : QAbstractListModel(parent)
{
    // The list is never empty: `cutFrom` reads a piece at its starting row and clamps to the last
    // one.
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
    // Replaced only after `grown` is known, because `this->shown()` reads the old text, and before
    // `cutFrom`, which needs the new one.
    m_code = code;
    // The last piece may still gain lines, so it is cut again too; text that did not simply grow
    // is cut from the first row.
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
    if (streaming) {
        colour();
    } else {
        // A reply that stops streaming stops every code block in it at once: they colour in
        // steps on later turns, showing their plain text until then.
        startColouring();
        CodeColouring::instance().request(this);
    }
    updatePlain();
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
        // A piece closes at its `kLinesPerPiece`-th newline, which belongs to neither neighbour.
        // With 2 lines per piece, "a\nb\nc" gives start 0, length 3 and start 4, length 1.
        if (shown.at(at) != QLatin1Char('\n') || ++lines < kLinesPerPiece)
            continue;
        cut.append(Piece{start, at - start, {}});
        start = at + 1;
        lines = 0;
    }
    // Added even when no text is left, so empty code still has one piece and an empty line right
    // after a cut gets its own.
    cut.append(Piece{start, shown.size() - start, {}});

    const qsizetype oldCount = m_pieces.size();
    const qsizetype newCount = from + cut.size();
    const qsizetype common = std::min(oldCount, newCount);
    // Rows that exist before and after are replaced in place, which also drops their html. With
    // `from` 2, 3 old rows and 2 cut pieces, row 2 is replaced and row 3 inserted.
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
    if (m_streaming) {
        m_colourPending = false;
        m_tokens.reset();
        bool changed = false;
        for (Piece &piece : m_pieces) {
            changed = changed || !piece.html.isEmpty();
            piece.html.clear();
        }
        if (changed)
            emit dataChanged(index(0), index(int(m_pieces.size() - 1)), {HtmlRole});
    } else {
        startColouring();
        // Asking for every piece finishes in this one call; a step still queued for this block
        // then finds nothing pending.
        colourSome(int(m_pieces.size()));
    }
    updatePlain();
}

void CodePieces::startColouring()
{
    // The tokens are read again at the first step: the code, its language or the look changed.
    m_colourPending = true;
    m_tokensRead = false;
}

// Colours up to `count` pieces from where the last call stopped. True means nothing is left to do;
// on false, CodeColouring puts the block back at the head of its queue.
bool CodePieces::colourSome(int count)
{
    if (m_streaming || !m_colourPending)
        return true;
    if (!m_tokensRead) {
        m_tokens = SyntaxHighlighter::highlight(m_code, m_language);
        m_tokensRead = true;
        m_colouredTo = 0;
        m_tokenIndex = 0;
        m_tokenStart = 0;
    }
    // At least one piece is taken, so each call makes progress. Ten pieces at a count of 4 end at
    // 4, 8 and 10.
    const qsizetype end = std::min<qsizetype>(m_pieces.size(), m_colouredTo + std::max(1, count));
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype i = m_colouredTo; i < end; ++i) {
        QString html = colouredHtml(m_pieces[i]);
        if (html != m_pieces[i].html) {
            m_pieces[i].html = std::move(html);
            if (firstChanged < 0)
                firstChanged = i;
            lastChanged = i;
        }
    }
    m_colouredTo = end;
    const bool done = m_colouredTo >= m_pieces.size();
    if (done) {
        m_colourPending = false;
        m_tokens.reset();
    }
    if (firstChanged >= 0)
        emit dataChanged(index(int(firstChanged)), index(int(lastChanged)), {HtmlRole});
    updatePlain();
    return done;
}

QString CodePieces::colouredHtml(const Piece &piece)
{
    const QString text = m_code.mid(piece.start, piece.length);
    if (!m_tokens)
        return RichText::codeHtml(nullptr, text, m_dark, MarkdownSupport::kCodeLineSpacing);
    // The tokens that fall in the piece, cut at its ends.
    const SyntaxHighlighter::Tokens &tokens = *m_tokens;
    SyntaxHighlighter::Tokens own;
    const qsizetype end = piece.start + piece.length;
    // Tokens ending at or before this piece are passed for good. One that reaches beyond the piece
    // stays current, so the next piece can take its share. The offsets hold only while the token
    // texts joined together equal `m_code`.
    while (m_tokenIndex < tokens.size() && m_tokenStart + tokens[m_tokenIndex].text.size() <= piece.start) {
        m_tokenStart += tokens[m_tokenIndex].text.size();
        ++m_tokenIndex;
    }
    qsizetype at = m_tokenStart;
    for (qsizetype i = m_tokenIndex; i < tokens.size() && at < end; at += tokens[i].text.size(), ++i) {
        const SyntaxHighlighter::Token &token = tokens[i];
        // A token covering 10 to 30 and a piece covering 15 to 25 give `mid(5, 10)`, with the
        // token's kind kept.
        const qsizetype from = std::max(at, piece.start);
        const qsizetype to = std::min(at + token.text.size(), end);
        if (to > from)
            own.append({token.text.mid(from - at, to - from), token.kind});
    }
    return RichText::codeHtml(&own, text, m_dark, MarkdownSupport::kCodeLineSpacing);
}

void CodePieces::updatePlain()
{
    // One piece without html is enough, so a block coloured halfway still counts as plain.
    const bool plain = m_streaming
        || std::any_of(m_pieces.cbegin(), m_pieces.cend(), [](const Piece &piece) { return piece.html.isEmpty(); });
    if (plain == m_plain)
        return;
    m_plain = plain;
    emit plainChanged();
}

QStringView CodePieces::shown() const { return shownPart(m_code); }

// A valid parent is a row, and rows of a flat list have no children.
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
    // Relies on the ascending starts that `cutFrom` produces. With starts 0, 4 and 9, an `at` of 8
    // finds row 2 as the first later start and returns 1; a negative `at` is raised to row 0.
    return std::max(0, int(after - m_pieces.cbegin()) - 1);
}

QString CodePieces::textBetween(int from, int to) const
{
    const qsizetype a = std::clamp<qsizetype>(from, 0, shownLength());
    // The lower bound is `a`, so a reversed range gives empty text; an end past the shown part
    // leaves out the closing newline.
    const qsizetype b = std::clamp<qsizetype>(to, a, shownLength());
    return m_code.mid(a, b - a);
}

} // namespace halvern
