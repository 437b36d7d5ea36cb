/*
 * Gives a provider typed accessors over numbered columns kept by the StoredRecord base. Raw
 * columns can be written directly, while kind and category are read-only views of their text and
 * models is a decoded view of modelsData. Writes pass through setStoredValue with the column
 * number, and the signals tell property users which values to read again.
 */
#pragma once

#include "model/store/Record.h"
#include "model/values/ModelOption.h"
#include "model/values/StoredEnums.h"

namespace halvern {

// One configured model provider. Its API key is never stored here: it lives in the keychain
// under `credentialID`.
class ProviderRecord : public StoredRecord<10> {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString kindRaw READ kindRaw WRITE setKindRaw NOTIFY kindRawChanged)
    Q_PROPERTY(QString categoryRaw READ categoryRaw WRITE setCategoryRaw NOTIFY categoryRawChanged)
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
    Q_PROPERTY(QByteArray modelsData READ modelsData WRITE setModelsData NOTIFY modelsDataChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString credentialID READ credentialID WRITE setCredentialID NOTIFY credentialIDChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)
    Q_PROPERTY(QVariant iconURL READ iconURLValue NOTIFY iconURLChanged)
    Q_PROPERTY(halvern::ProviderKind kind READ kind NOTIFY kindChanged)
    Q_PROPERTY(halvern::ProviderCategory category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QList<halvern::ModelOption> models READ models WRITE setModels NOTIFY modelsChanged)

public:
    // Each value is a column number, so the order must match the descriptor in entity(), and the
    // count the 10 in StoredRecord<10>. A new column also needs a case in attributeChanged.
    enum Column { Id, Name, KindRaw, CategoryRaw, BaseURL, ModelsData, IsEnabled, CredentialID, CreatedAt, IconURL };

    static const EntityDescriptor &entity();

    // Not inserted into any context; `iconURL` starts absent.
    ProviderRecord(const QUuid &id, const QString &name, ProviderKind kind, ProviderCategory category,
                   const QString &baseURL, const QList<ModelOption> &models, bool isEnabled,
                   const QString &credentialID, const QDateTime &createdAt);

    QString name() const { return textValue(Name); }
    void setName(const QString &v) { setStoredValue(Name, v); }
    QString kindRaw() const { return textValue(KindRaw); }
    void setKindRaw(const QString &v) { setStoredValue(KindRaw, v); }
    QString categoryRaw() const { return textValue(CategoryRaw); }
    void setCategoryRaw(const QString &v) { setStoredValue(CategoryRaw, v); }
    QString baseURL() const { return textValue(BaseURL); }
    void setBaseURL(const QString &v) { setStoredValue(BaseURL, v); }
    // The encoded form of models(); writing it directly skips the encoding done by setModels.
    QByteArray modelsData() const { return blobValue(ModelsData); }
    void setModelsData(const QByteArray &v) { setStoredValue(ModelsData, v); }
    bool isEnabled() const { return boolValue(IsEnabled); }
    void setIsEnabled(bool v) { setStoredValue(IsEnabled, v); }
    QString credentialID() const { return textValue(CredentialID); }
    void setCredentialID(const QString &v) { setStoredValue(CredentialID, v); }
    QDateTime createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const QDateTime &v) { setStoredValue(CreatedAt, v); }
    // Absent and empty are different here, which is why this is the one accessor pair that uses
    // std::optional.
    std::optional<QString> iconURL() const { return optionalText(IconURL); }
    void setIconURL(const std::optional<QString> &v) { setStoredValue(IconURL, fromOptional(v)); }

    // Exactly "openAI" and "anthropic" are themselves; any other text is custom.
    ProviderKind kind() const;
    // Exactly "image" and "video" are themselves; any other text is chat.
    ProviderCategory category() const;
    // Decoded on every read; undecodable data reads as no models and is logged.
    QList<ModelOption> models() const;
    // Encodes the whole list and replaces the column; there is no way to change a single model in
    // place.
    void setModels(const QList<ModelOption> &models);

signals:
    void nameChanged();
    void kindRawChanged();
    void categoryRawChanged();
    void baseURLChanged();
    void modelsDataChanged();
    void isEnabledChanged();
    void credentialIDChanged();
    void createdAtChanged();
    void iconURLChanged();
    // These last three belong to derived values and are emitted together with the signal of
    // kindRaw, categoryRaw or modelsData.
    void kindChanged();
    void categoryChanged();
    void modelsChanged();

protected:
    // Receives a column number, which must be one of the Column values, and emits the matching
    // signals.
    void attributeChanged(int column) override;

private:
    ProviderRecord();
    static Record *make();
    // Backs the iconURL property: a QVariant can express a missing value, which a QString property
    // could not tell from an empty one. The property has no WRITE, so changes go through
    // setIconURL.
    QVariant iconURLValue() const { return storedValue(IconURL); }
};

} // namespace halvern
