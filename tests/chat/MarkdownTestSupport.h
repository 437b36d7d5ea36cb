#pragma once

#include "chat/markdown/MarkdownBlock.h"

#include <QStringList>

namespace halvern::test {

// A compact, readable form of blocks for table-driven tests:
//   P(text)  H2(text)  B1(text)  O0:01(text)  Q(text)  C[lang](code)  R
//   T{h:A|B; a:L,C; r:1|2; r:3|4}   (no "h:" part when the table has no header)
inline QString describe(const MarkdownBlock &b)
{
    using Kind = MarkdownBlock::Kind;
    switch (b.kind) {
    case Kind::Paragraph: return QStringLiteral("P(%1)").arg(b.text);
    case Kind::Heading: return QStringLiteral("H%1(%2)").arg(b.level).arg(b.text);
    case Kind::Bullet: return QStringLiteral("B%1(%2)").arg(b.indent).arg(b.text);
    case Kind::Ordered: return QStringLiteral("O%1:%2(%3)").arg(b.indent).arg(b.number, b.text);
    case Kind::Quote: return QStringLiteral("Q(%1)").arg(b.text);
    case Kind::Code: return QStringLiteral("C[%1](%2)").arg(b.language, b.code);
    case Kind::Rule: return QStringLiteral("R");
    case Kind::Table: {
        QStringList parts;
        if (b.table.header)
            parts << QStringLiteral("h:") + b.table.header->join(QLatin1Char('|'));
        QStringList aligns;
        for (auto a : b.table.alignments)
            aligns << (a == MarkdownTable::Alignment::Leading ? QStringLiteral("L")
                       : a == MarkdownTable::Alignment::Center ? QStringLiteral("C")
                                                                : QStringLiteral("T"));
        parts << QStringLiteral("a:") + aligns.join(QLatin1Char(','));
        for (const QStringList &row : b.table.rows)
            parts << QStringLiteral("r:") + row.join(QLatin1Char('|'));
        return QStringLiteral("T{%1}").arg(parts.join(QStringLiteral("; ")));
    }
    }
    return {};
}

inline QStringList describe(const QList<MarkdownBlock> &blocks)
{
    QStringList out;
    for (const MarkdownBlock &b : blocks)
        out << describe(b);
    return out;
}

// Replies of the kind models write, for prefix, streaming and fuzz tests.
inline QStringList sampleReplies()
{
    return {
        QStringLiteral("# Plan\n\nHere is **the plan**, in `three` steps:\n\n1. Read the *file*\n2. Change it\n   - carefully\n"
                       "3. Test\n\n> Note: keep a backup.\n\n---\nDone."),
        QStringLiteral("Sure! Here's the function:\n\n```python\ndef add(a, b):\n    \"\"\"Add two numbers.\"\"\"\n    return a + b  # simple\n"
                       "```\n\nAnd a table:\n\n| Name | Value | Note |\n|:-----|:-----:|-----:|\n| `a|b` | 1 | first \\| one |\n"
                       "| x | 2 |\n\nThat's it."),
        QStringLiteral("## Shell\r\n\r\n```bash\r\nls -la | grep \"$HOME/x\" # list\r\necho ${PATH}\r\n```\r\n\r\n* one\r\n* two\r\n\r\n"
                       "1) not a list\r\n1234. not either\r\n01. but this is\r\n"),
        QStringLiteral("Mixed **bold _and italic_** with [a link](https://example.com \"title\") and <https://auto.link>.\n"
                       "Line two has trailing spaces  \nand ~~strike~~.\n\n```\nunterminated fence\n| not | a table |\n# not a heading"),
        QStringLiteral("### Config\n```json\n{\"a\": \"b\", \"c\": [1, true, null]}\n```\n```yaml\nname: x # comment\n```\n"
                       "```html\n<!DOCTYPE html>\n<a href=\"x\">t</a>\n```\n```css\n.btn:hover { color: red; }\n```\n"
                       "```diff\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new\n```\n\t- tab item\n        - deep item\n>> nested quote\n"
                       "####### seven\n# x #\n- - x\n* * *\n"),
        QStringLiteral("Emoji 👍🏽 and CJK 中文 text, Arabic ١٢. numbers, combining é.\n\n١٢. Arabic item\n\n|a|b|\n|--\n"),
        // Tables that change shape as they grow: an alignment row first, a second line that is
        // not one, alignment rows among the body rows, rows wider and narrower than the header.
        QStringLiteral("|---|:-:|\n| a | b |\n|c\n\n| h1 | h2 |\n| x | y |\n|:--|\n| 1 | 2 | 3 | 4 |\n| 5 |\n"
                       "| only |\n|\n\n| H | I |\n| :-- | --: |\n| p | q | r |\n| --- | --- |\n|s|\nafter\n|t|u|\n|--|--|"),
    };
}

} // namespace halvern::test
