/*
 * Turns markdown text into styled runs and supplies the spacing, colour and link rules for drawing
 * them. Text takes two cached paths: blocks() splits a whole text into blocks, and inlineText()
 * parses one piece of text and passes its runs through restyled(). Both caches are static and
 * shared by every caller, so whatever changes an inline result has to be part of its key. The
 * remaining functions keep no state and compute from their arguments alone.
 */
#include "chat/markdown/MarkdownText.h"

#include <QDesktopServices>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace halvern {

BoundedCache<QString, MarkdownText::BlocksBox> &MarkdownText::blocksCache()
{
    static BoundedCache<QString, BlocksBox> cache(kBlocksCountLimit, kCostLimit);
    return cache;
}

BoundedCache<QString, MarkdownText::InlineBox> &MarkdownText::inlineCache()
{
    static BoundedCache<QString, InlineBox> cache(kInlineCountLimit, kCostLimit);
    return cache;
}

QList<MarkdownBlock> MarkdownText::blocks(const QString &text, bool cacheable)
{
    if (auto cached = blocksCache().find(text))
        return *cached;
    QList<MarkdownBlock> parsed = MarkdownBlock::parse(text);
    // An uncacheable text is still looked up above, but its result is not stored, so the growing
    // versions of a streamed reply don't push out finished ones.
    if (cacheable)
        blocksCache().insert(text, std::make_shared<const BlocksBox>(parsed), utf8Length(text));
    return parsed;
}

QString MarkdownText::inlineKey(const QString &text, const ChatTypography &typography, bool heading)
{
    // The size in its shortest form with at least one fractional digit: 14 gives "14.0".
    QString size = QString::number(typography.bodySize, 'g', QLocale::FloatingPointShortest);
    // The 'e' and 'n' tests leave exponents, "inf" and "nan" without a suffix; 13.5 already has
    // its point and stays "13.5".
    if (!size.contains(QLatin1Char('.')) && !size.contains(QLatin1Char('e')) && !size.contains(QLatin1Char('n')))
        size += QLatin1String(".0");
    QString key;
    key.reserve(typography.family.size() + size.size() + text.size() + 4);
    key += typography.family;
    key += QLatin1Char('|');
    key += size;
    if (heading)
        key += QLatin1String("|h");
    // The null character ends the prefix, so body text that starts with "|h" can't produce the key
    // of a heading.
    key += QChar(0);
    key += text;
    return key;
}

std::shared_ptr<const MarkdownText::InlineBox> MarkdownText::inlineText(const QString &text, const ChatTypography &typography,
                                                                       bool heading)
{
    const QString key = inlineKey(text, typography, heading);
    if (auto cached = inlineCache().find(key))
        return cached;
    InlineBox result;
    // A refused parse leaves the result empty, and that is cached too, so the same text isn't
    // parsed again while the entry lasts. The returned pointer itself is never null.
    if (auto runs = InlineMarkdown::parse(text))
        result = restyled(*runs, heading);
    auto box = std::make_shared<const InlineBox>(std::move(result));
    inlineCache().insert(key, box, utf8Length(text));
    return box;
}

QList<StyledRun> MarkdownText::restyled(const QList<InlineRun> &runs, bool heading)
{
    QList<StyledRun> out;
    out.reserve(runs.size());
    for (const InlineRun &run : runs) {
        StyledRun s;
        s.text = run.text;
        s.italic = run.emphasis;
        s.strikethrough = run.strikethrough;
        s.link = run.link;
        // Code wins over strong: such a run keeps weight 0, while its italic, strikethrough and
        // link still carry over.
        if (run.code)
            s.code = true;
        else if (run.strong)
            s.weight = heading ? 700 : 600;
        out.append(std::move(s));
    }
    return out;
}

namespace {
// Rounded to the nearest integer, halves away from zero.
double roundHalfAway(double v) { return std::round(v); }
} // namespace

// Rounding before halving gives steps of half a point: 14 gives 14.84, then 15, then 7.5.
double MarkdownText::lineSpacing(double bodySize) { return roundHalfAway(bodySize * 1.06) / 2.0; }

double MarkdownText::topPadding(MarkdownBlock::Kind kind, std::optional<MarkdownBlock::Kind> previous, double bodySize)
{
    using Kind = MarkdownBlock::Kind;
    if (!previous)
        return 0;
    // At size 14 the base is 18: a heading gets 28, even right after another heading because its
    // test comes first, and other blocks after a heading get 10.
    const double base = roundHalfAway(bodySize * 1.3);
    if (kind == Kind::Heading)
        return base + 10;
    if (*previous == Kind::Heading)
        return base - 8;
    const auto isList = [](Kind k) { return k == Kind::Bullet || k == Kind::Ordered; };
    if (isList(kind) && isList(*previous))
        return 11;
    return base;
}

double MarkdownText::topPadding(const QList<MarkdownBlock> &blocks, qsizetype index, double bodySize)
{
    if (index <= 0 || index >= blocks.size())
        return 0;
    return topPadding(blocks.at(index).kind, blocks.at(index - 1).kind, bodySize);
}

double MarkdownText::headingSize(int level, double bodySize)
{
    if (level <= 1)
        return bodySize + 6;
    if (level == 2)
        return bodySize + 3;
    return bodySize + 1;
}

double MarkdownText::listLeadingPadding(MarkdownBlock::Kind kind, int indent)
{
    // At indent 1 a bullet starts at 22 and an ordered item at 18.
    return kind == MarkdownBlock::Kind::Bullet ? indent * 18 + 4 : indent * 18;
}

QString MarkdownText::bulletMarker(int indent) { return indent == 0 ? QStringLiteral("•") : QStringLiteral("◦"); }

bool MarkdownText::isOpenableLink(const QUrl &url)
{
    // A relative link has an empty scheme, so it is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

bool MarkdownText::openLink(const QUrl &url)
{
    if (!url.isValid() || !isOpenableLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}

QColor MarkdownText::withAlpha(const QColor &color, qreal alpha)
{
    QColor c = color;
    // Scales the colour's own opacity instead of replacing it: 0.55 on a half-transparent colour
    // gives about 0.275.
    c.setAlphaF(float(std::clamp<qreal>(alpha, 0, 1) * color.alphaF()));
    return c;
}

} // namespace halvern
