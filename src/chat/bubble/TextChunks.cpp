#include "TextChunks.h"

namespace halvern {

QStringList textChunks(const QString &text, int maxLines, int maxCharacters)
{
    QStringList chunks;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        int lines = 0;
        while (end < text.size() && end - start < maxCharacters && lines < maxLines) {
            if (text.at(end) == QLatin1Char('\n'))
                ++lines;
            ++end;
        }
        // The line feed that ends a piece stays with it; the next piece starts on a fresh line.
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            --end;
        if (end == start)
            end = start + 2; // a lone surrogate pair wider than the limit
        chunks << text.mid(start, end - start);
        start = end;
    }
    return chunks;
}

} // namespace halvern
