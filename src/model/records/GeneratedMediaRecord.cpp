/*
 * Maps a generated image or video to its stored attributes and derives two read-only views from
 * them: whether it is a video, and its generation status. Both are worked out from raw text at
 * each read, so nothing has to be kept in step except the signals, which attributeChanged sends
 * for the raw column and its view together.
 */
#include "model/records/GeneratedMediaRecord.h"

namespace halvern {

const EntityDescriptor &GeneratedMediaRecord::entity()
{
    // The entries keep the order of Column and the count of StoredRecord<14>; the seven marked
    // true are those with optional accessors.
    static const EntityDescriptor descriptor{
        "GeneratedMediaRecord",
        {
            {"id", ColumnType::Uuid},
            {"kindRaw", ColumnType::Text},
            {"prompt", ColumnType::Text},
            {"modelID", ColumnType::Text},
            {"providerName", ColumnType::Text},
            {"location", ColumnType::Text},
            {"createdAt", ColumnType::Date},
            {"generationStatusRaw", ColumnType::Text, true},
            {"statusDetail", ColumnType::Text, true},
            {"failureReason", ColumnType::Text, true},
            {"taskID", ColumnType::Text, true},
            {"providerBaseURL", ColumnType::Text, true},
            {"credentialID", ColumnType::Text, true},
            {"providerKindRaw", ColumnType::Text, true},
        },
        &GeneratedMediaRecord::make,
    };
    return descriptor;
}

GeneratedMediaRecord::GeneratedMediaRecord() : StoredRecord(entity(), QUuid()) {}

Record *GeneratedMediaRecord::make()
{
    return new GeneratedMediaRecord();
}

GeneratedMediaRecord::GeneratedMediaRecord(const QUuid &id, MediaKind kind, const QString &prompt,
                                           const QString &modelID, const QString &providerName,
                                           const QString &location, const std::optional<QString> &generationStatusRaw,
                                           const std::optional<QString> &statusDetail,
                                           const std::optional<QString> &failureReason, const QDateTime &createdAt)
    : StoredRecord(entity(), id)
{
    // The kind arrives typed and is stored as its text, while the status below is taken as raw
    // text and not checked.
    setKindRaw(rawValue(kind));
    setPrompt(prompt);
    setModelID(modelID);
    setProviderName(providerName);
    setLocation(location);
    setGenerationStatusRaw(generationStatusRaw);
    setStatusDetail(statusDetail);
    setFailureReason(failureReason);
    setCreatedAt(createdAt);
}

bool GeneratedMediaRecord::isVideo() const
{
    // The comparison is case-sensitive, so "Video" or an unknown kind counts as not a video.
    return kindRaw() == QLatin1StringView("video");
}

GeneratedMediaRecord::GenerationStatus GeneratedMediaRecord::generationStatus() const
{
    // Absent text means a finished result, not a pending one. A misspelt "Failed" would also read
    // as succeeded, while the stored text stays as it was.
    const auto raw = generationStatusRaw();
    if (!raw)
        return GenerationStatus::succeeded;
    return fromRawValue<GenerationStatus>(*raw).value_or(GenerationStatus::succeeded);
}

void GeneratedMediaRecord::attributeChanged(int column)
{
    // Id has no signal. A new column needs its own case, as there is no default.
    switch (Column(column)) {
    case Id: break;
    case KindRaw:
        emit kindRawChanged();
        emit isVideoChanged();
        break;
    case Prompt: emit promptChanged(); break;
    case ModelID: emit modelIDChanged(); break;
    case ProviderName: emit providerNameChanged(); break;
    case Location: emit locationChanged(); break;
    case CreatedAt: emit createdAtChanged(); break;
    case GenerationStatusRaw:
        emit generationStatusRawChanged();
        emit generationStatusChanged();
        break;
    case StatusDetail: emit statusDetailChanged(); break;
    case FailureReason: emit failureReasonChanged(); break;
    case TaskID: emit taskIDChanged(); break;
    case ProviderBaseURL: emit providerBaseURLChanged(); break;
    case CredentialID: emit credentialIDChanged(); break;
    case ProviderKindRaw: emit providerKindRawChanged(); break;
    }
}

} // namespace halvern
