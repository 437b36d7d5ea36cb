/*
 * Forwards calls from QML views to the free presentation and text-chunk functions, holding no
 * state of its own.
 */
#include "ToolPresentationQml.h"

#include "TextChunks.h"
#include "ToolPresentation.h"

namespace halvern {

QString ToolPresentationQml::title(const QString &name, int) const
{
    return toolTitle(name);
}

QString ToolPresentationQml::icon(const QString &name) const
{
    return toolIcon(name);
}

QString ToolPresentationQml::callSummary(const QString &name, const QString &input, int) const
{
    return toolCallSummary(name, input);
}

QStringList ToolPresentationQml::diffLineStyles(const QString &diff) const
{
    QStringList names;
    // The qualified name is needed: inside this method the plain one finds the member, which takes
    // a whole QString.
    for (DiffLineStyle style : halvern::diffLineStyles(diff.split(QLatin1Char('\n'))))
        names << diffLineStyleName(style);
    return names;
}

QStringList ToolPresentationQml::chunks(const QString &text) const
{
    return textChunks(text);
}

} // namespace halvern
