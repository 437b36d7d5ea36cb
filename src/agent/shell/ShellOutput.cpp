/*
 * Decodes collected shell output and shortens it to a beginning and an end around a marker. Length
 * is counted in grapheme clusters, so a cut never splits what a reader sees as one character. When
 * bytes were dropped between head and tail, each side is first trimmed of the UTF-8 sequence
 * broken at the gap and then decoded on its own.
 */
#include "agent/shell/ShellOutput.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace halvern {

namespace {

constexpr qint64 kMaxCharacters = 30000;
// Must stay half of kMaxCharacters, because the marker for undropped output counts total -
// kMaxCharacters as omitted.
constexpr qint64 kKeptEachSide = 15000;

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// How many bytes the sequence led by `byte` needs (1 for ASCII and stray bytes).
int sequenceLength(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0xF0 && b <= 0xF7)
        return 4;
    // 0xF8 to 0xFF also get here; they lead no valid sequence and count as one byte.
    if (b >= 0xE0)
        return b <= 0xEF ? 3 : 1;
    if (b >= 0xC0)
        return 2;
    return 1;
}

// Grapheme cluster boundaries of `text`, from 0 to its length.
std::vector<qsizetype> graphemeBoundaries(const QString &text)
{
    // Holds one entry more than there are characters: "e" plus a combining accent gives {0, 2},
    // one character, and empty text gives {0}, none.
    std::vector<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        boundaries.push_back(finder.position());
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

QString marker(qint64 omitted)
{
    return QStringLiteral("\n…[") + QString::number(omitted) + QStringLiteral(" characters omitted]…\n");
}

QString firstCharacters(const QString &text, const std::vector<qsizetype> &bounds, qint64 count)
{
    const qint64 total = qint64(bounds.size()) - 1;
    return count >= total ? text : text.left(bounds[size_t(count)]);
}

QString lastCharacters(const QString &text, const std::vector<qsizetype> &bounds, qint64 count)
{
    const qint64 total = qint64(bounds.size()) - 1;
    // With 20,000 characters and a count of 15,000 the text starts at bounds[5000]; a count of
    // total or more returns it whole.
    return count >= total ? text : text.mid(bounds[size_t(total - count)]);
}

} // namespace

QByteArray withoutTrailingPartialSequence(const QByteArray &bytes)
{
    // Steps back over at most three continuation bytes to find the lead. For 'a' E2 82 it stops at
    // E2, where 2 bytes are present but 3 are needed, so only 'a' is kept.
    qsizetype lead = bytes.size() - 1;
    while (lead >= 0 && bytes.size() - lead <= 3 && isContinuation(bytes[lead]))
        --lead;
    if (lead < 0 || isContinuation(bytes[lead]))
        return bytes;
    const qsizetype present = bytes.size() - lead;
    return present < sequenceLength(bytes[lead]) ? bytes.left(lead) : bytes;
}

QByteArray withoutLeadingContinuationBytes(const QByteArray &bytes)
{
    // A sequence has at most three continuation bytes after its lead, so a fourth one is invalid
    // input and is left for the decoder to replace.
    qsizetype skip = 0;
    while (skip < 3 && skip < bytes.size() && isContinuation(bytes[skip]))
        ++skip;
    return bytes.mid(skip);
}

QString formatShellOutput(const QByteArray &head, const QByteArray &tail, qint64 dropped)
{
    if (dropped <= 0) {
        // Nothing is missing between the two parts, so they are joined before decoding and a
        // character split across them survives.
        const QString text = QString::fromUtf8(head + tail);
        // No text of at most 30,000 UTF-16 units can hold more characters.
        if (text.size() <= kMaxCharacters)
            return text;
        const std::vector<qsizetype> bounds = graphemeBoundaries(text);
        const qint64 total = qint64(bounds.size()) - 1;
        if (total <= kMaxCharacters)
            return text;
        return firstCharacters(text, bounds, kKeptEachSide) + marker(total - kMaxCharacters)
            + lastCharacters(text, bounds, kKeptEachSide);
    }
    const QString headText = QString::fromUtf8(withoutTrailingPartialSequence(head));
    const QString tailText = QString::fromUtf8(withoutLeadingContinuationBytes(tail));
    const std::vector<qsizetype> headBounds = graphemeBoundaries(headText);
    const std::vector<qsizetype> tailBounds = graphemeBoundaries(tailText);
    const qint64 headCount = qint64(headBounds.size()) - 1;
    const qint64 tailCount = qint64(tailBounds.size()) - 1;
    // With 1,000 bytes dropped, 16,000 head and 15,200 tail characters, this gives 1000 + 1000 +
    // 200 = 2200.
    const qint64 omitted = dropped + std::max<qint64>(0, headCount - kKeptEachSide)
        + std::max<qint64>(0, tailCount - kKeptEachSide);
    return firstCharacters(headText, headBounds, kKeptEachSide) + marker(omitted)
        + lastCharacters(tailText, tailBounds, kKeptEachSide);
}

} // namespace halvern
