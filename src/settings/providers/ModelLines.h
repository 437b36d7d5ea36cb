#pragma once

#include "model/values/ModelOption.h"

#include <QHash>
#include <QList>
#include <QString>

// A provider's models edited as plain text, one model per line: "id|name|capabilities".
namespace halvern::ModelLines {

// Model id → schema address, kept beside the text because a line does not carry it.
using SchemaURLs = QHash<QString, QString>;

// One line as a model, or none for a line whose id part is empty.
std::optional<ModelOption> parseModelLine(const QString &line, const SchemaURLs &schemaURLs = {});
// Every valid line of `text`, in line order; duplicate ids stay separate.
QList<ModelOption> parsedModels(const QString &text, const SchemaURLs &schemaURLs = {});

// The line of one model: "id|name", plus "|capabilities" only where the flags differ from the
// guesses for the id.
QString modelLine(const ModelOption &model);
// The lines of `models` joined by "\n", without a line break after the last.
QString linesText(const QList<ModelOption> &models);

// The ids of `models`, first appearance first.
QStringList ids(const QList<ModelOption> &models);

// Folds a choice of fetched models into the text: the ticked models first (keeping the flags of a
// model already in the text, the first of a duplicated id winning), then the written models the
// provider did not return.
QString mergeImported(const QString &text, const SchemaURLs &schemaURLs, const QList<ModelOption> &fetched,
                      const QList<ModelOption> &ticked);

} // namespace halvern::ModelLines
