/*
 * Declares the record of one media job, whose values sit in the base class and are addressed by
 * Column index. The public accessors turn them into Qt types or optionals, and the setters write
 * them back through setStoredValue. Changes come back through attributeChanged, which emits the
 * signals named in the properties. The enum table at the end links the status values to their
 * stored texts.
 */
#pragma once

#include "model/store/Record.h"
#include "model/values/StoredEnums.h"

namespace halvern {

// One generated image or video: the job's kind, prompt, model and provider, where the result is,
// and the job's state (status, progress text, failure reason, remote job id and what is needed
// to ask the remote service about it again).
class GeneratedMediaRecord : public StoredRecord<14> {
    Q_OBJECT
    Q_PROPERTY(QString kindRaw READ kindRaw WRITE setKindRaw NOTIFY kindRawChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(QString modelID READ modelID WRITE setModelID NOTIFY modelIDChanged)
    Q_PROPERTY(QString providerName READ providerName WRITE setProviderName NOTIFY providerNameChanged)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)
    Q_PROPERTY(QVariant generationStatusRaw READ generationStatusRawValue NOTIFY generationStatusRawChanged)
    Q_PROPERTY(QVariant statusDetail READ statusDetailValue NOTIFY statusDetailChanged)
    Q_PROPERTY(QVariant failureReason READ failureReasonValue NOTIFY failureReasonChanged)
    Q_PROPERTY(QVariant taskID READ taskIDValue NOTIFY taskIDChanged)
    Q_PROPERTY(QVariant providerBaseURL READ providerBaseURLValue NOTIFY providerBaseURLChanged)
    Q_PROPERTY(QVariant credentialID READ credentialIDValue NOTIFY credentialIDChanged)
    Q_PROPERTY(QVariant providerKindRaw READ providerKindRawValue NOTIFY providerKindRawChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY isVideoChanged)
    Q_PROPERTY(halvern::GeneratedMediaRecord::GenerationStatus generationStatus READ generationStatus NOTIFY generationStatusChanged)

public:
    // The typed form of generationStatusRaw. There is no value for "unknown", so
    // generationStatus() has to choose one of these three for absent or unrecognised text.
    enum class GenerationStatus { generating, succeeded, failed };

    // These values are the indexes used by the accessors and by attributeChanged. They must stay
    // in the order of the attribute list in entity(), starting at 0, or an accessor would address
    // a different attribute.
    enum Column {
        Id,
        KindRaw,
        Prompt,
        ModelID,
        ProviderName,
        Location,
        CreatedAt,
        GenerationStatusRaw,
        StatusDetail,
        FailureReason,
        TaskID,
        ProviderBaseURL,
        CredentialID,
        ProviderKindRaw,
    };

    static const EntityDescriptor &entity();

    // Not inserted into any context; task id, base URL, credential and provider kind start absent.
    GeneratedMediaRecord(const QUuid &id, MediaKind kind, const QString &prompt, const QString &modelID,
                         const QString &providerName, const QString &location,
                         const std::optional<QString> &generationStatusRaw, const std::optional<QString> &statusDetail,
                         const std::optional<QString> &failureReason, const QDateTime &createdAt);

    // The first group of accessors covers attributes that are not optional and return plain
    // values. The setters take text as given: setKindRaw accepts a kind that isVideo() does not
    // know.
    QString kindRaw() const { return textValue(KindRaw); }
    void setKindRaw(const QString &v) { setStoredValue(KindRaw, v); }
    QString prompt() const { return textValue(Prompt); }
    void setPrompt(const QString &v) { setStoredValue(Prompt, v); }
    QString modelID() const { return textValue(ModelID); }
    void setModelID(const QString &v) { setStoredValue(ModelID, v); }
    QString providerName() const { return textValue(ProviderName); }
    void setProviderName(const QString &v) { setStoredValue(ProviderName, v); }
    QString location() const { return textValue(Location); }
    void setLocation(const QString &v) { setStoredValue(Location, v); }
    QDateTime createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const QDateTime &v) { setStoredValue(CreatedAt, v); }
    // From here on the attributes may be absent. The getters return std::nullopt in that case, and
    // passing std::nullopt to a setter stores no value. That differs from an empty string, which
    // is a value.
    std::optional<QString> generationStatusRaw() const { return optionalText(GenerationStatusRaw); }
    // This takes raw text, as no typed status setter exists. Only "generating", "succeeded" and
    // "failed" are recognised when read, so another spelling would turn into succeeded.
    void setGenerationStatusRaw(const std::optional<QString> &v) { setStoredValue(GenerationStatusRaw, fromOptional(v)); }
    std::optional<QString> statusDetail() const { return optionalText(StatusDetail); }
    void setStatusDetail(const std::optional<QString> &v) { setStoredValue(StatusDetail, fromOptional(v)); }
    std::optional<QString> failureReason() const { return optionalText(FailureReason); }
    void setFailureReason(const std::optional<QString> &v) { setStoredValue(FailureReason, fromOptional(v)); }
    // This and the three attributes after it are not constructor parameters, so code that creates
    // a job has to set them separately.
    std::optional<QString> taskID() const { return optionalText(TaskID); }
    void setTaskID(const std::optional<QString> &v) { setStoredValue(TaskID, fromOptional(v)); }
    std::optional<QString> providerBaseURL() const { return optionalText(ProviderBaseURL); }
    void setProviderBaseURL(const std::optional<QString> &v) { setStoredValue(ProviderBaseURL, fromOptional(v)); }
    std::optional<QString> credentialID() const { return optionalText(CredentialID); }
    void setCredentialID(const std::optional<QString> &v) { setStoredValue(CredentialID, fromOptional(v)); }
    std::optional<QString> providerKindRaw() const { return optionalText(ProviderKindRaw); }
    void setProviderKindRaw(const std::optional<QString> &v) { setStoredValue(ProviderKindRaw, fromOptional(v)); }

    // True only for exactly "video".
    bool isVideo() const;
    // Succeeded when absent or not one of the three exact texts.
    GenerationStatus generationStatus() const;

signals:
    void kindRawChanged();
    void promptChanged();
    void modelIDChanged();
    void providerNameChanged();
    void locationChanged();
    void createdAtChanged();
    void generationStatusRawChanged();
    void statusDetailChanged();
    void failureReasonChanged();
    void taskIDChanged();
    void providerBaseURLChanged();
    void credentialIDChanged();
    void providerKindRawChanged();
    // Has no column of its own; it follows each change of kindRaw, even one that leaves the answer
    // the same, such as from one non-video kind to another.
    void isVideoChanged();
    // Sent together with generationStatusRawChanged, also when the old and new texts read as the
    // same status.
    void generationStatusChanged();

protected:
    // Receives a Column index and emits the matching signals.
    void attributeChanged(int column) override;

private:
    // Private, so other code must supply the full set of constructor arguments; make() uses it to
    // produce a blank record with a null id.
    GeneratedMediaRecord();
    static Record *make();

    // These getters serve the QVariant properties above, where an optional attribute is passed on
    // as stored. Those properties have no WRITE, so changes go through the typed setters in C++.
    // They can be private because the code moc generates for the properties belongs to the class.
    QVariant generationStatusRawValue() const { return storedValue(GenerationStatusRaw); }
    QVariant statusDetailValue() const { return storedValue(StatusDetail); }
    QVariant failureReasonValue() const { return storedValue(FailureReason); }
    QVariant taskIDValue() const { return storedValue(TaskID); }
    QVariant providerBaseURLValue() const { return storedValue(ProviderBaseURL); }
    QVariant credentialIDValue() const { return storedValue(CredentialID); }
    QVariant providerKindRawValue() const { return storedValue(ProviderKindRaw); }
};

// Stands after the class because the nested enum must be declared first, and in this header so
// that it is visible wherever the status is converted.
template<>
struct RawEnumTraits<GeneratedMediaRecord::GenerationStatus> {
    static constexpr bool iterable = false;
    // Each status is paired with its exact stored text. Changing a text would make records saved
    // with the old one read as succeeded, and a fourth status needs an entry here and a larger
    // array size.
    static constexpr std::array<std::pair<GeneratedMediaRecord::GenerationStatus, const char *>, 3> cases{{
        {GeneratedMediaRecord::GenerationStatus::generating, "generating"},
        {GeneratedMediaRecord::GenerationStatus::succeeded, "succeeded"},
        {GeneratedMediaRecord::GenerationStatus::failed, "failed"},
    }};
};

} // namespace halvern
