#include "FuzzSupport.h"

#include "chat/markdown/InlineMarkdown.h"
#include "chat/markdown/MarkdownBlock.h"
#include "chat/markdown/MarkdownTableBuilder.h"
#include "chat/markdown/StreamingMarkdownParser.h"

using namespace halvern;

namespace {

// Consecutive table lines, as the block parser gathers them, built both ways.
void checkTables(QStringView text)
{
    MarkdownTableBuilder builder;
    QStringList lines;
    const auto flush = [&] {
        if (!lines.isEmpty() && builder.table() != MarkdownTable::parse(lines))
            halvern::fuzz::broken("a table built line by line differs from the whole table");
        builder.clear();
        lines.clear();
    };
    for (QStringView line : text.tokenize(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1Char('|'))) {
            lines.append(line.toString());
            builder.add(line);
        } else {
            flush();
        }
    }
    flush();
}

} // namespace

// Reply text: the block parser and the inline parser never fail on anything, and streaming the
// text in pieces (as a reply arrives) gives exactly the blocks of the whole text at every step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = halvern::fuzz::text(data, size);
    const QList<MarkdownBlock> blocks = MarkdownBlock::parse(text);
    for (const MarkdownBlock &block : blocks)
        (void)InlineMarkdown::parse(block.text);
    (void)InlineMarkdown::parse(text);
    checkTables(text);

    StreamingMarkdownParser stream;
    halvern::fuzz::Pieces pieces(data, size);
    qsizetype at = 0;
    while (at < text.size()) {
        at = std::min(text.size(), at + qsizetype(pieces.next()));
        const QString prefix = text.left(at);
        stream.update(prefix);
        if (stream.blocks() != MarkdownBlock::parse(prefix))
            halvern::fuzz::broken("streamed blocks differ from the whole parse");
    }
    if (stream.blocks() != blocks)
        halvern::fuzz::broken("the streamed text's final blocks differ from the whole parse");
    return 0;
}
