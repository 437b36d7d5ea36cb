#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace halvern {

// One run of inline text with the styles the inline syntax gave it.
struct InlineRun {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    bool strikethrough = false;
    QString link; // the link's destination as written (unescaped); empty for no link

    bool operator==(const InlineRun &) const = default;
};

// Inline Markdown of one block's text: emphasis and strong emphasis (* and _), strikethrough (~
// and ~~), code spans, links, images (shown as their alt text), autolinks, backslash escapes and
// entity references. Whitespace and line breaks stay as typed; block syntax stays literal, and so
// does raw HTML. Linear in the text.
namespace InlineMarkdown {

// The runs of `text`; nothing when the text is refused (it holds a NUL character or an unpaired
// surrogate, which rich text could not carry faithfully).
std::optional<QList<InlineRun>> parse(QStringView text);

} // namespace InlineMarkdown

} // namespace halvern
