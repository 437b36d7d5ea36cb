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

QString ToolPresentationQml::diffLineStyle(const QString &line) const
{
    switch (halvern::diffLineStyle(line)) {
    case DiffLineStyle::secondary:
        return QStringLiteral("secondary");
    case DiffLineStyle::added:
        return QStringLiteral("added");
    case DiffLineStyle::removed:
        return QStringLiteral("removed");
    case DiffLineStyle::primary:
        break;
    }
    return QStringLiteral("primary");
}

QStringList ToolPresentationQml::chunks(const QString &text) const
{
    return textChunks(text);
}

} // namespace halvern
