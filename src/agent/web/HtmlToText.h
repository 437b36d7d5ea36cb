#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

#include <optional>

namespace halvern {

// Thrown by htmlToText when a page is built so that one of the fixed expressions would take
// an unbounded time on it (for example megabytes of "<" without a ">"): a hostile page must
// not keep a background thread busy for hours.
class HtmlTooComplexError : public LocalizedError {
public:
    QString localizedDescription() const override;
};

// Plain text of an HTML page: removed elements and comments dropped, headings, list items,
// block ends and table cells kept as light marks, the remaining tags removed, references
// decoded and white space folded. Runs on any thread; the caller keeps it off the main one.
QString htmlToText(const QString &html);

// `text` with every decodable character reference ("&amp;", "&#65;", "&#x41;") replaced; a
// reference that cannot be decoded stays as written.
QString decodeHTMLEntities(const QString &text);

// The text for one reference body (what stands between "&" and ";"), or nothing.
std::optional<QString> decodeEntity(const QString &body);

} // namespace halvern
