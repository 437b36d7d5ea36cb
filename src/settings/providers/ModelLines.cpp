/*
 * Converts between model lists and their text form, one model per line. Parsing splits the text
 * into lines and a line at its bars, fills in what is left out from the id, and drops lines
 * without an id. Writing does the reverse and omits flags that the id alone would give back.
 * Merging an import parses the text, combines it with the fetched models and writes it out again.
 * No models are held between calls, so callers pass in the schema addresses that a line cannot
 * carry.
 */
#include "settings/providers/ModelLines.h"

#include <QRegularExpression>
#include <QSet>

namespace halvern::ModelLines {

namespace {

// Line feed, vertical tab, form feed, carriage return (alone or before a line feed), next-line,
// line and paragraph separators.
const QRegularExpression &lineBreaks()
{
    static const QRegularExpression pattern(QStringLiteral("\\r\\n|[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    return pattern;
}

// Trims whitespace and line breaks (QString::trimmed covers the Unicode white space, which
// includes every line-break character above).
QString trimmedPart(const QString &part)
{
    return part.trimmed();
}

} // namespace

std::optional<ModelOption> parseModelLine(const QString &line, const SchemaURLs &schemaURLs)
{
    // At most two splits: a third part keeps any further bars.
    QStringList parts;
    const qsizetype first = line.indexOf(u'|');
    if (first < 0) {
        parts << line;
    } else {
        parts << line.left(first);
        // With "a|b|c|d" the bars found are at 1 and 3, giving "a", "b" and "c|d"; "a|b" has no
        // second bar and gives two parts.
        const qsizetype second = line.indexOf(u'|', first + 1);
        if (second < 0) {
            parts << line.mid(first + 1);
        } else {
            parts << line.mid(first + 1, second - first - 1) << line.mid(second + 1);
        }
    }
    for (QString &part : parts)
        part = trimmedPart(part);
    if (parts.isEmpty() || parts.first().isEmpty())
        return std::nullopt;

    ModelOption model;
    model.id = parts.at(0);
    model.name = parts.size() > 1 && !parts.at(1).isEmpty() ? parts.at(1) : model.id;
    model.supportsReasoning = ModelOption::inferReasoningSupport(model.id);
    model.supportsVision = ModelOption::inferVisionSupport(model.id);
    // A third part that is not empty overrides both guesses at once: "vision" alone also turns
    // reasoning off, and a word that is neither, such as "-", turns both off. An empty one, as in
    // "a|b|", keeps the guesses.
    if (parts.size() > 2 && !parts.at(2).isEmpty()) {
        static const QRegularExpression separators(QStringLiteral("[, ]"));
        const QStringList words = parts.at(2).toLower().split(separators, Qt::SkipEmptyParts);
        model.supportsVision = words.contains(QStringLiteral("vision"));
        model.supportsReasoning = words.contains(QStringLiteral("reasoning"));
    }
    if (const auto it = schemaURLs.constFind(model.id); it != schemaURLs.constEnd())
        model.schemaURL = *it;
    return model;
}

QList<ModelOption> parsedModels(const QString &text, const SchemaURLs &schemaURLs)
{
    QList<ModelOption> models;
    for (const QString &line : text.split(lineBreaks(), Qt::SkipEmptyParts)) {
        if (auto model = parseModelLine(line, schemaURLs))
            models.append(*model);
    }
    return models;
}

QString modelLine(const ModelOption &model)
{
    QString line = model.id + u'|' + model.name;
    // Flags equal to the guesses stay out of the line, so parsing it guesses them again. When they
    // differ and both are off, "-" is written, since an empty part would read back as the guesses.
    if (model.supportsVision != ModelOption::inferVisionSupport(model.id)
        || model.supportsReasoning != ModelOption::inferReasoningSupport(model.id)) {
        QStringList words;
        if (model.supportsVision)
            words << QStringLiteral("vision");
        if (model.supportsReasoning)
            words << QStringLiteral("reasoning");
        line += u'|' + (words.isEmpty() ? QStringLiteral("-") : words.join(u','));
    }
    return line;
}

QString linesText(const QList<ModelOption> &models)
{
    QStringList lines;
    lines.reserve(models.size());
    for (const ModelOption &model : models)
        lines << modelLine(model);
    return lines.join(u'\n');
}

QStringList ids(const QList<ModelOption> &models)
{
    QStringList out;
    for (const ModelOption &model : models)
        out << model.id;
    return out;
}

QString mergeImported(const QString &text, const SchemaURLs &schemaURLs, const QList<ModelOption> &fetched,
                      const QList<ModelOption> &ticked)
{
    const QList<ModelOption> current = parsedModels(text, schemaURLs);
    QHash<QString, ModelOption> currentByID;
    // QHash::insert would replace an earlier entry, hence the check that lets the first line of an
    // id win.
    for (const ModelOption &model : current) {
        if (!currentByID.contains(model.id))
            currentByID.insert(model.id, model);
    }
    QSet<QString> fetchedIDs;
    for (const ModelOption &model : fetched)
        fetchedIDs.insert(model.id);

    // For text lines a, b, x, fetched a, b, c and ticked b, c the result is b, c, x: a was
    // returned but not ticked, so it goes, and x was not returned, so it stays. A ticked model
    // takes the fetched name even where the text had another.
    QList<ModelOption> merged;
    for (const ModelOption &model : ticked) {
        ModelOption out = model;
        if (const auto it = currentByID.constFind(model.id); it != currentByID.constEnd()) {
            out.supportsReasoning = it->supportsReasoning;
            out.supportsVision = it->supportsVision;
        }
        merged << out;
    }
    for (const ModelOption &model : current) {
        if (!fetchedIDs.contains(model.id))
            merged << model;
    }
    return linesText(merged);
}

} // namespace halvern::ModelLines
