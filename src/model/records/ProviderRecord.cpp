/*
 * Backs a configured model provider with ten stored columns. Kind, category and the model list
 * have no storage of their own: they are read from raw text or encoded bytes, so changing the raw
 * column changes them too. attributeChanged therefore announces both the raw and the derived
 * property.
 */
#include "model/records/ProviderRecord.h"

#include "model/values/DecodingError.h"
#include "platform/log/Log.h"

namespace halvern {

const EntityDescriptor &ProviderRecord::entity()
{
    // Listed in the order of the Column enum, since its values are the column numbers. Only
    // iconURL is marked as optional, which matches its std::optional accessors.
    static const EntityDescriptor descriptor{
        "ProviderRecord",
        {
            {"id", ColumnType::Uuid},
            {"name", ColumnType::Text},
            {"kindRaw", ColumnType::Text},
            {"categoryRaw", ColumnType::Text},
            {"baseURL", ColumnType::Text},
            {"modelsData", ColumnType::Blob},
            {"isEnabled", ColumnType::Boolean},
            {"credentialID", ColumnType::Text},
            {"createdAt", ColumnType::Date},
            {"iconURL", ColumnType::Text, true},
        },
        &ProviderRecord::make,
    };
    return descriptor;
}

// For make() alone, which the descriptor names as the factory; the id is null and no column is set
// here.
ProviderRecord::ProviderRecord() : StoredRecord(entity(), QUuid()) {}

Record *ProviderRecord::make()
{
    return new ProviderRecord();
}

ProviderRecord::ProviderRecord(const QUuid &id, const QString &name, ProviderKind kind, ProviderCategory category,
                               const QString &baseURL, const QList<ModelOption> &models, bool isEnabled,
                               const QString &credentialID, const QDateTime &createdAt)
    : StoredRecord(entity(), id)
{
    setName(name);
    setKindRaw(rawValue(kind));
    setCategoryRaw(rawValue(category));
    setBaseURL(baseURL);
    QByteArray data;
    try {
        // Encoding errors are caught here, so the constructor goes on and fills the remaining
        // columns. modelsData is not optional, so a value of length zero is written in that case.
        data = encodeModelOptions(models);
    } catch (const std::exception &) {
        qCWarning(modelsLog).noquote() << "ProviderRecord.models encode failed during init";
        data = QByteArray("", 0);
    }
    setModelsData(data);
    setIsEnabled(isEnabled);
    setCredentialID(credentialID);
    setCreatedAt(createdAt);
}

ProviderKind ProviderRecord::kind() const
{
    // The match is exact and case-sensitive: "openai" reads as custom, while kindRaw keeps the
    // text unchanged.
    const QString raw = kindRaw();
    if (raw == QLatin1StringView("openAI"))
        return ProviderKind::openAI;
    if (raw == QLatin1StringView("anthropic"))
        return ProviderKind::anthropic;
    return ProviderKind::custom;
}

ProviderCategory ProviderRecord::category() const
{
    // Unknown or empty text falls through to chat, so a category always results.
    const QString raw = categoryRaw();
    if (raw == QLatin1StringView("image"))
        return ProviderCategory::image;
    if (raw == QLatin1StringView("video"))
        return ProviderCategory::video;
    return ProviderCategory::chat;
}

QList<ModelOption> ProviderRecord::models() const
{
    try {
        return decodeModelOptions(modelsData());
    } catch (const DecodingError &error) {
        // Only the result is empty; the stored bytes are not altered by a failed read.
        qCWarning(modelsLog).noquote() << QStringLiteral("ProviderRecord.models decode failed: %1").arg(error.localizedDescription());
        return {};
    }
}

void ProviderRecord::setModels(const QList<ModelOption> &models)
{
    QByteArray data;
    try {
        data = encodeModelOptions(models);
    } catch (const std::exception &error) {
        qCWarning(modelsLog).noquote() << QStringLiteral("ProviderRecord.models encode failed: %1").arg(QString::fromUtf8(error.what()));
        data = QByteArray("", 0);
    }
    setModelsData(data);
}

void ProviderRecord::attributeChanged(int column)
{
    switch (Column(column)) {
    case Id: break;
    case Name: emit nameChanged(); break;
    // Without the second signal, users of `kind` would keep the old value after setKindRaw. The
    // category and model columns follow the same pattern.
    case KindRaw:
        emit kindRawChanged();
        emit kindChanged();
        break;
    case CategoryRaw:
        emit categoryRawChanged();
        emit categoryChanged();
        break;
    case BaseURL: emit baseURLChanged(); break;
    case ModelsData:
        emit modelsDataChanged();
        emit modelsChanged();
        break;
    case IsEnabled: emit isEnabledChanged(); break;
    case CredentialID: emit credentialIDChanged(); break;
    case CreatedAt: emit createdAtChanged(); break;
    case IconURL: emit iconURLChanged(); break;
    }
}

} // namespace halvern
