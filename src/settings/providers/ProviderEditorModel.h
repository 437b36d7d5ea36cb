#pragma once

#include "model/values/ModelOption.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"
#include "settings/providers/ModelImportModel.h"
#include "settings/providers/ModelLines.h"

#include <QObject>
#include <QVariantList>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ModelContext;
class ProviderRecord;

// The provider editor sheet: a private copy of every value of one provider (or of a new one),
// model import from the provider, and a Save that writes all of it or nothing.
class ProviderEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the provider list")
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(bool showsKind READ showsKind CONSTANT)
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(bool keyUnreadable READ keyUnreadable NOTIFY apiKeyChanged)
    Q_PROPERTY(QString modelLines READ modelLines WRITE setModelLines NOTIFY modelLinesChanged)
    // The models the lines describe, as the editor lists them: { id, name, reasoning, vision }.
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY modelLinesChanged)
    Q_PROPERTY(QString iconURL READ iconURL WRITE setIconURL NOTIFY iconURLChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool revealKey READ revealKey WRITE setRevealKey NOTIFY revealKeyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isFetchingModels READ isFetchingModels NOTIFY isFetchingModelsChanged)
    Q_PROPERTY(bool canFetch READ canFetch NOTIFY canFetchChanged)
    Q_PROPERTY(QString syncMessage READ syncMessage NOTIFY syncMessageChanged)
    Q_PROPERTY(halvern::ModelImportModel *importModel READ importModel NOTIFY importModelChanged)

public:
    // `provider` null adds a provider of `category`; otherwise the record's own category holds.
    // Reads the stored key once, now.
    ProviderEditorModel(std::shared_ptr<ModelContext> context, ProviderRecord *provider, ProviderCategory category,
                        QObject *parent = nullptr);
    ~ProviderEditorModel() override;

    bool isNew() const { return !m_isExisting; }
    QString name() const { return m_name; }
    void setName(const QString &v);
    QString kind() const { return rawValue(m_kind); }
    void setKind(const QString &raw);
    bool showsKind() const { return m_showsKind; }
    QString category() const { return rawValue(m_category); }
    QString baseURL() const { return m_baseURL; }
    void setBaseURL(const QString &v);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &v);
    // The stored key could not be read and the field was not touched since: Save keeps the item.
    bool keyUnreadable() const { return !m_keyReadable && !m_keyTouched; }
    QString modelLines() const { return m_modelLines; }
    void setModelLines(const QString &v);
    QVariantList modelRows() const;
    QString iconURL() const { return m_iconURL; }
    void setIconURL(const QString &v);
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool v);
    bool revealKey() const { return m_revealKey; }
    void setRevealKey(bool v);
    QString errorMessage() const { return m_errorMessage; }
    bool isFetchingModels() const { return m_isFetchingModels; }
    bool canFetch() const;
    QString syncMessage() const { return m_syncMessage; }
    ModelImportModel *importModel() const { return m_importModel; }

    QList<ModelOption> parsedModels() const;
    const QList<ModelOption> &fetchedModels() const { return m_fetchedModels; }
    QSet<QString> selectedFetchedModelIDs() const;
    ProviderRecord *provider() const;

    // Asks the provider for its models; on success the import sheet opens (importModel set).
    Q_INVOKABLE void fetchModels();
    // Merges the models ticked in the import sheet into the lines and closes the sheet.
    Q_INVOKABLE void applyImportedModels(const QList<halvern::ModelOption> &models);
    Q_INVOKABLE void closeImport();
    // Checks, stores the key and saves the provider; true when everything was written. On false
    // errorMessage says why and nothing was kept.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void dismissError();

signals:
    void nameChanged();
    void kindChanged();
    void baseURLChanged();
    void apiKeyChanged();
    void modelLinesChanged();
    void iconURLChanged();
    void isEnabledChanged();
    void revealKeyChanged();
    void errorMessageChanged();
    void isFetchingModelsChanged();
    void canFetchChanged();
    void syncMessageChanged();
    void importModelChanged();
    void saved();

private:
    void setErrorMessage(const QString &text);
    void setSyncMessage(const QString &text);
    void finishFetch(const std::optional<QList<ModelOption>> &models, const QString &error);
    void setImportModel(ModelImportModel *model);
    bool writeProvider(const QString &name, const QString &baseURL, const QList<ModelOption> &models, bool isEnabled);

    std::shared_ptr<ModelContext> m_context;
    QPointer<ProviderRecord> m_provider;
    bool m_isExisting = false;
    bool m_hadKey = false;
    bool m_keyReadable = true;
    bool m_keyTouched = false;
    QString m_storedKey;
    QString m_name;
    ProviderKind m_kind = ProviderKind::openAI;
    bool m_showsKind = true;
    ProviderCategory m_category = ProviderCategory::chat;
    QString m_baseURL = QStringLiteral("https://");
    QString m_apiKey;
    QString m_modelLines;
    QString m_iconURL;
    bool m_isEnabled = true;
    bool m_revealKey = false;
    QString m_errorMessage;
    bool m_isFetchingModels = false;
    QString m_syncMessage;
    QList<ModelOption> m_fetchedModels;
    ModelLines::SchemaURLs m_schemaURLs;
    ModelImportModel *m_importModel = nullptr;
    CancelToken m_fetchToken;
};

} // namespace halvern
