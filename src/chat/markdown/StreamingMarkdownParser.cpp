/*
 * Feeds each complete line of a growing text once to a lasting parser state, then works out the
 * unfinished rest on a copy. update resets everything first when the text does not continue the
 * stored one. Finished blocks gather in m_committed, while m_tail is rebuilt on every update.
 */
#include "chat/markdown/StreamingMarkdownParser.h"

#include <cstring>

namespace halvern {

namespace {
constexpr qsizetype kCheckedSpan = 256;

bool sameRange(const QString &a, const QString &b, qsizetype from, qsizetype to)
{
    return to <= from || std::memcmp(a.constData() + from, b.constData() + from, size_t(to - from) * sizeof(QChar)) == 0;
}
} // namespace

void StreamingMarkdownParser::reset()
{
    m_text.clear();
    m_checkpoint = 0;
    m_state = MarkdownBlockParser();
    m_lastLine.clear();
    m_committed.clear();
    m_tail.clear();
    m_unchanged = 0;
    m_incremental = false;
}

bool StreamingMarkdownParser::extendsPrevious(const QString &text) const
{
    if (m_text.isNull() || text.size() < m_text.size())
        return false;
    if (text.constData() == m_text.constData())
        return true;
    // With the checkpoint at 1000, this compares 744 up to the old end, then 0 to 256.
    const qsizetype recent = std::max<qsizetype>(0, m_checkpoint - kCheckedSpan);
    return sameRange(text, m_text, recent, m_text.size())
        && sameRange(text, m_text, 0, std::min(kCheckedSpan, recent));
}

void StreamingMarkdownParser::update(const QString &text)
{
    m_incremental = extendsPrevious(text);
    if (!m_incremental) {
        reset();
        m_incremental = false;
    }
    m_unchanged = m_committed.size();
    // Kept non-null, because extendsPrevious takes a null m_text to mean nothing was parsed yet.
    m_text = text.isNull() ? QString(QLatin1String("")) : text;

    const QStringView view(m_text);
    qsizetype start = m_checkpoint;
    while (true) {
        const qsizetype nl = view.indexOf(QLatin1Char('\n'), start);
        if (nl < 0)
            break;
        m_state.feed(view.mid(start, nl - start), m_committed);
        start = nl + 1;
    }
    if (start != m_checkpoint)
        m_lastLine.clear();
    m_checkpoint = start;

    // The unfinished last line and whatever is still open, worked out on a copy of the state.
    m_tail.clear();
    // finish closes the open blocks; done on m_state itself, later lines could not continue them.
    MarkdownBlockParser pending = m_state;
    pending.feed(view.mid(start), m_tail, &m_lastLine);
    pending.finish(m_tail);
}

} // namespace halvern
