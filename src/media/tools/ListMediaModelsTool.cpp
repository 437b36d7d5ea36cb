/*
 * Prints the service's catalog as plain text for the model to read, nested by kind, mode and
 * parameter. run fetches the service key, loads the catalog and narrows the kinds; listText then
 * formats what it is given without any request of its own. The ids after "- model: " are the same
 * strings that chooseMediaMode compares, so the model has to copy them unchanged into a generate
 * call.
 */
#include "media/tools/ListMediaModelsTool.h"

#include "agent/media/ServiceModelKey.h"
#include "media/catalog/MediaCatalog.h"

#include <QStringList>

namespace halvern {

namespace {

// The shortest text that reads back as the same number, a whole number with one decimal place.
QString numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    bool plainInteger = !text.isEmpty();
    // Only digits and a minus sign make a plain integer: 5 becomes "5.0" and -3 becomes "-3.0",
    // while "0.5" and "1e+20" stay as they are because of the point and the exponent.
    for (const QChar c : text)
        plainInteger = plainInteger && (c.isDigit() || c == u'-');
    if (plainInteger)
        text += QStringLiteral(".0");
    return text;
}

QString referenceNote(const CorvinaGeneration::Mode &mode)
{
    bool required = false;
    for (const CorvinaGeneration::ReferenceSlot &slot : mode.refs)
        required = required || slot.isRequired;
    // One required slot is enough for the stronger wording, even if the other slots are optional.
    if (required)
        return QStringLiteral(" [needs reference images: set use_attached_images]");
    if (!mode.refs.isEmpty())
        return QStringLiteral(" [optional reference images: use_attached_images]");
    return QString();
}

QString parameterLine(const GenerationParameter &parameter)
{
    QString line = QStringLiteral("    - ") + parameter.key;
    if (!parameter.options.isEmpty())
        line += QStringLiteral(": one of ") + parameter.options.join(QStringLiteral(" | "));
    // A range is shown only when both bounds exist, so a single bound goes unmentioned. With
    // bounds 4 and 12 and a default of "8" the line reads "4.0…12.0 (default 8)", as the default
    // is printed as stored.
    if (parameter.minimum && parameter.maximum)
        line += QStringLiteral(": ") + numberText(*parameter.minimum) + QChar(0x2026) + numberText(*parameter.maximum);
    if (!parameter.defaultValue.isEmpty())
        line += QStringLiteral(" (default ") + parameter.defaultValue + QLatin1Char(')');
    return line;
}

} // namespace

AgentToolDefinition ListMediaModelsTool::definition() const
{
    return { QStringLiteral("list_media_models"),
             QStringLiteral("List the image and video generation models available to the user on DazirodAv, with "
                            "each model's parameters (name, allowed values, default) and which one is the default. "
                            "Call this before generate_image / generate_video when the user asks for a specific "
                            "model, size, aspect ratio, duration or resolution."),
             QStringLiteral(R"json({"type":"object","properties":{"kind":{"type":"string","enum":["image","video"],"description":"Only list this kind; omit for both"}}})json") };
}

QString ListMediaModelsTool::listText(const QList<CorvinaGeneration::Series> &series,
                                      const QMap<QString, QString> &defaults, const QList<MediaKind> &kinds)
{
    QStringList lines;
    for (const MediaKind kind : kinds) {
        const bool video = kind == MediaKind::video;
        // The heading is printed even if the kind has no modes, so an empty section shows that
        // nothing is on offer.
        lines << (video ? QStringLiteral("## Video models") : QStringLiteral("## Image models"));
        const QString kindKey = video ? QStringLiteral("video") : QStringLiteral("image");
        // Without an entry for the kind no line gets the "(default)" mark.
        const std::optional<QString> defaultModel =
            defaults.contains(kindKey) ? std::optional<QString>(defaults.value(kindKey)) : std::nullopt;
        for (const MediaCatalogEntry &entry : mediaModes(series, kind)) {
            // Matched by model id alone, so each mode that carries this id is marked.
            const bool isDefault = defaultModel && *defaultModel == entry.mode.model;
            lines << QStringLiteral("- model: ") + entry.mode.model
                    + (isDefault ? QStringLiteral(" (default)") : QString()) + QStringLiteral(" — ")
                    + entry.series.name + QStringLiteral(" · ") + entry.mode.label + referenceNote(entry.mode);
            for (const GenerationParameter &parameter : entry.mode.settingParameters())
                if (!parameter.isAdvanced)
                    lines << parameterLine(parameter);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> ListMediaModelsTool::run(AgentToolArguments arguments, AgentToolContext context,
                                              CancelToken token)
{
    const std::optional<QString> key = serviceModelKey(context.modelContext.data());
    if (!key)
        throw AgentToolError(QStringLiteral("The user is not signed in to DazirodAv."));
    const QString serviceKey = *key;
    const CorvinaGeneration::Catalog catalog = co_await loadMediaCatalog(serviceKey, token);
    const std::optional<QString> kind = stringArgument(arguments, "kind");
    // A missing or unknown kind is no error: it lists both, images first.
    QList<MediaKind> kinds{ MediaKind::image, MediaKind::video };
    if (kind == std::optional<QString>(QStringLiteral("image")))
        kinds = { MediaKind::image };
    else if (kind == std::optional<QString>(QStringLiteral("video")))
        kinds = { MediaKind::video };
    co_return listText(catalog.series, catalog.defaults, kinds);
}

} // namespace halvern
