#pragma once

#include "chat/markdown/MarkdownTable.h"
#include "chat/markdown/MarkdownTableBuilder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

namespace halvern {

// One block of a message's Markdown. Lists are flat: each item is a block with an indent.
struct MarkdownBlock {
    enum class Kind { Paragraph, Heading, Bullet, Ordered, Quote, Code, Table, Rule };

    Kind kind = Kind::Paragraph;
    QString text;     // paragraph, heading, bullet, ordered, quote
    int level = 0;    // heading: 1 to 6
    int indent = 0;   // bullet, ordered: 0 to 3
    QString number;   // ordered: as written
    QString language; // code
    QString code;     // code
    MarkdownTable table;

    bool operator==(const MarkdownBlock &) const = default;

    static MarkdownBlock paragraph(QString text);
    static MarkdownBlock heading(int level, QString text);
    static MarkdownBlock bullet(QString text, int indent);
    static MarkdownBlock ordered(QString number, QString text, int indent);
    static MarkdownBlock quote(QString text);
    static MarkdownBlock codeBlock(QString language, QString code);
    static MarkdownBlock tableBlock(MarkdownTable table);
    static MarkdownBlock rule();

    // The blocks of a whole message text. Never fails; any prefix of a streaming reply gives a
    // valid list (an unclosed fence is still a code block).
    static QList<MarkdownBlock> parse(QStringView text);
    // Characters given to parse on the calling thread so far, for tests of what runs where.
    static qsizetype parsedOnThisThread();

    // Line tests; each takes a trimmed line except indentWidth, which takes the raw line.
    static std::optional<std::pair<int, QString>> headingLine(QStringView line);
    static std::optional<QString> bulletLine(QStringView line);
    static std::optional<std::pair<QString, QString>> orderedLine(QStringView line);
    static int indentWidth(QStringView rawLine);

    static QString kindName(Kind kind);
};

// The parser's state between lines. Lines go in one at a time; blocks that a line completes
// are appended to `out` and never change afterwards, which is what lets a streaming text be
// parsed incrementally.
class MarkdownBlockParser {
public:
    // One line without its "\n". A line still being written may bring the split of its earlier
    // units: a table line then costs only what it gained since.
    void feed(QStringView line, QList<MarkdownBlock> &out, GrowingTableLine *growing = nullptr);
    // Appends the blocks still pending at the end of the text.
    void finish(QList<MarkdownBlock> &out);

private:
    void flushParagraph(QList<MarkdownBlock> &out);
    void flushTable(QList<MarkdownBlock> &out);

    QStringList m_paragraph;
    MarkdownTableBuilder m_table;
    QString m_code;
    qsizetype m_codeLines = 0;
    bool m_inCode = false;
    QString m_language;
};

} // namespace halvern
