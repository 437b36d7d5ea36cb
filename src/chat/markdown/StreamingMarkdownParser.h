#pragma once

#include "chat/markdown/MarkdownBlock.h"

namespace halvern {

// Parses a text that grows by appending (a streaming reply) without going over its earlier
// lines again: the parser keeps its state after the last complete line, and only the pending
// tail is worked out anew on each update. The blocks always equal MarkdownBlock::parse(text).
//
// A new text extends the previous one when it is at least as long and agrees with it around the
// last complete line and at its start; checking every earlier character would make each update
// cost the whole text. Any other text is parsed from the beginning. A long unfinished table line
// is split as it grows, so an update costs what the line gained, not the whole line.
class StreamingMarkdownParser {
public:
    void update(const QString &text);
    void reset();

    // Blocks completed by whole lines; these never change while the text keeps growing.
    const QList<MarkdownBlock> &committed() const { return m_committed; }
    // Blocks that depend on the unfinished last line or on blocks not yet closed.
    const QList<MarkdownBlock> &tail() const { return m_tail; }
    qsizetype size() const { return m_committed.size() + m_tail.size(); }
    const MarkdownBlock &at(qsizetype i) const
    {
        return i < m_committed.size() ? m_committed.at(i) : m_tail.at(i - m_committed.size());
    }
    QList<MarkdownBlock> blocks() const { return m_committed + m_tail; }

    // Leading blocks the last update left as they were (committed before it).
    qsizetype unchangedCount() const { return m_unchanged; }
    bool lastUpdateWasIncremental() const { return m_incremental; }

private:
    bool extendsPrevious(const QString &text) const;

    QString m_text;
    qsizetype m_checkpoint = 0; // offset just after the last "\n" fed
    MarkdownBlockParser m_state;
    GrowingTableLine m_lastLine; // the split of the unfinished last line, when a table line
    QList<MarkdownBlock> m_committed;
    QList<MarkdownBlock> m_tail;
    qsizetype m_unchanged = 0;
    bool m_incremental = false;
};

} // namespace halvern
