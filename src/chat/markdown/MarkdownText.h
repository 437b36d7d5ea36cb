#pragma once

#include "chat/ChatTypography.h"
#include "ui/BoundedCache.h"
#include "chat/markdown/InlineMarkdown.h"
#include "chat/markdown/MarkdownBlock.h"

#include <QColor>
#include <QUrl>

#include <memory>
#include <optional>

namespace halvern {

// A run of inline text as drawn: the inline styles turned into the chat's look.
struct StyledRun {
    QString text;
    bool italic = false;
    // 0 keeps the surrounding weight; 600 is strong text at the body size; 700 is strong text
    // inside a heading, drawn bold on the heading's font.
    int weight = 0;
    // Code: the monospaced system font at the body size minus 2, regular weight, faint background.
    bool code = false;
    bool strikethrough = false;
    QString link;

    bool operator==(const StyledRun &) const = default;
};

// What the Markdown view computes: the block and inline caches, restyling, spacing and the link
// filter. The QML views draw what these functions decide.
class MarkdownText {
public:
    // The parse result of one text, and the restyled inline runs of one text (nothing when the
    // inline parser refused it: the text is then shown as typed).
    using BlocksBox = QList<MarkdownBlock>;
    using InlineBox = std::optional<QList<StyledRun>>;

    static constexpr qsizetype kBlocksCountLimit = 200;
    static constexpr qsizetype kInlineCountLimit = 1000;
    static constexpr qint64 kCostLimit = 8 * 1024 * 1024;

    static BoundedCache<QString, BlocksBox> &blocksCache();
    static BoundedCache<QString, InlineBox> &inlineCache();

    // The blocks of `text`, from the cache when there; a fresh result is stored only when
    // `cacheable` (a text that is still streaming is not).
    static QList<MarkdownBlock> blocks(const QString &text, bool cacheable);

    static QString inlineKey(const QString &text, const ChatTypography &typography, bool heading);
    static std::shared_ptr<const InlineBox> inlineText(const QString &text, const ChatTypography &typography, bool heading);
    static QList<StyledRun> restyled(const QList<InlineRun> &runs, bool heading);

    // Spacing, in points.
    static double lineSpacing(double bodySize);
    static double topPadding(const QList<MarkdownBlock> &blocks, qsizetype index, double bodySize);
    static double topPadding(MarkdownBlock::Kind kind, std::optional<MarkdownBlock::Kind> previous, double bodySize);
    static double headingSize(int level, double bodySize);
    static double codeSize(double bodySize) { return bodySize - 2; }
    static double listLeadingPadding(MarkdownBlock::Kind kind, int indent);
    static QString bulletMarker(int indent);

    // Colours: `color` with its opacity scaled by `alpha`; the secondary text style (the text
    // colour, fainter); links for the appearance.
    static QColor withAlpha(const QColor &color, qreal alpha);
    static QColor secondaryColor(const QColor &textColor) { return withAlpha(textColor, 0.55); }
    static QColor linkColor(bool dark) { return dark ? QColor(0x41, 0x9C, 0xFF) : QColor(0x00, 0x68, 0xDA); }

    // Links open only for the web and mail schemes.
    static bool isOpenableLink(const QUrl &url);
    // Hands an openable link to the desktop; returns whether it did.
    static bool openLink(const QUrl &url);
};

} // namespace halvern
