#pragma once

#include "media/library/StudioGenerationState.h"
#include "media/studio/GenerationParameterFormModel.h"
#include "media/studio/ReferenceImageStore.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"
#include "platform/async/TaskHandle.h"
#include "providers/GenerationCatalog.h"
#include "providers/GenerationParameter.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace halvern {

class GeneratedMediaRecord;
class ModelContext;
class ProviderRecord;

// One media studio (image or video): which part of the service's catalogue it offers, the chosen
// series and mode with the values entered for it, and the generation run that follows a job to
// its finished, failed or stopped record. Both studios share the catalogue cache. Main thread.
class StudioViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "image" or "video"; set once by the screen that builds the studio.
    Q_PROPERTY(QString kind READ kindRaw WRITE setKindRaw NOTIFY kindChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY serviceProviderChanged)
    // "notConnected", "ready", "loading", "failed" or "empty", in this order of precedence.
    Q_PROPERTY(QString catalogState READ catalogState NOTIFY catalogStateChanged)
    Q_PROPERTY(bool isLoadingCatalog READ isLoadingCatalog NOTIFY catalogStateChanged)
    Q_PROPERTY(QVariant catalogError READ catalogErrorValue NOTIFY catalogStateChanged)
    Q_PROPERTY(QString seriesID READ seriesID WRITE setSeriesID NOTIFY seriesIDChanged)
    Q_PROPERTY(QString modeID READ modeID WRITE setModeID NOTIFY modeIDChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(QVariantMap values READ valuesMap NOTIFY valuesChanged)
    Q_PROPERTY(bool showsAdvanced READ showsAdvanced WRITE setShowsAdvanced NOTIFY showsAdvancedChanged)
    Q_PROPERTY(halvern::ReferenceImageStore *references READ references CONSTANT)
    Q_PROPERTY(halvern::StudioGenerationState *generation READ generation CONSTANT)
    // The rows of the chosen mode's setting parameters: those not marked advanced, and those that are.
    Q_PROPERTY(halvern::GenerationParameterFormModel *basicForm READ basicForm CONSTANT)
    Q_PROPERTY(halvern::GenerationParameterFormModel *advancedForm READ advancedForm CONSTANT)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    Q_PROPERTY(QObject *selectedItem READ selectedItemObject WRITE setSelectedItemObject NOTIFY selectedItemChanged)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY formStateChanged)
    // Why generating is not possible now, or undefined.
    Q_PROPERTY(QVariant disabledHint READ disabledHintValue NOTIFY formStateChanged)

public:
    static constexpr int videoReminderSeconds = 180;

    explicit StudioViewModel(QObject *parent = nullptr);
    StudioViewModel(MediaKind kind, QObject *parent = nullptr);
    ~StudioViewModel() override;

    MediaKind kind() const { return m_kind; }
    QString kindRaw() const;
    void setKindRaw(const QString &kind);

    // The service's built-in provider: the oldest stored provider that is it; null when the user
    // is not connected to the service.
    ProviderRecord *serviceProvider() const;
    bool isConnected() const { return serviceProvider() != nullptr; }
    // The provider's key from the keychain; empty without a provider or key.
    QString serviceKey() const;

    QList<CorvinaGeneration::Series> catalog() const { return m_catalog; }
    QMap<QString, QString> catalogDefaults() const { return m_catalogDefaults; }
    bool isLoadingCatalog() const { return m_isLoadingCatalog; }
    std::optional<QString> catalogError() const { return m_catalogError; }
    QString catalogState() const;

    QList<CorvinaGeneration::Series> filteredCatalog() const;
    std::optional<CorvinaGeneration::Series> selectedSeries() const;
    std::optional<CorvinaGeneration::Mode> selectedMode() const;

    QString seriesID() const { return m_seriesID; }
    void setSeriesID(const QString &id);
    QString modeID() const { return m_modeID; }
    void setModeID(const QString &id);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    GenerationFormValues values() const { return m_values; }
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    // Takes a prompt handed off for this kind into the prompt, replacing it; nothing waits, nothing changes.
    Q_INVOKABLE void takeHandedOffPrompt();
    bool showsAdvanced() const { return m_showsAdvanced; }
    void setShowsAdvanced(bool shows);

    ReferenceImageStore *references() const { return m_references; }
    StudioGenerationState *generation() const { return m_generation; }
    GenerationParameterFormModel *basicForm() const { return m_basicForm; }
    GenerationParameterFormModel *advancedForm() const { return m_advancedForm; }
    QString progressText() const { return m_progressText; }
    GeneratedMediaRecord *selectedItem() const { return m_selectedItem; }
    void setSelectedItem(GeneratedMediaRecord *item);

    bool canGenerate() const;
    std::optional<QString> disabledHint() const;

    // Loads the catalogue: from the shared cache unless `force`, else fetched. A load that a newer
    // one replaced, or that was stopped, changes nothing here.
    QCoro::Task<> loadCatalog(bool force, CancelToken token = {});
    // Starts loadCatalog as a run of its own, stopping the load that still runs.
    Q_INVOKABLE void startLoadingCatalog(bool force = false);
    // Stops the running load (the studio left the window).
    Q_INVOKABLE void stopLoadingCatalog();
    // Rereads the service provider; when it changed, the catalogue loads again.
    Q_INVOKABLE void refreshServiceProvider();
    // The sign-in gate's action: asks the main window for the settings.
    Q_INVOKABLE void openSettings();

    void applyCatalogDefaults();

    // The generate button: checks the form and starts a run; a busy studio ignores it.
    Q_INVOKABLE void generate();
    // The stop button: stops following the running job.
    Q_INVOKABLE void stop();
    // The handle of the current run, if one was started.
    std::optional<TaskHandle> generationTask() const { return m_generationTask; }
    void reportProgress(const QString &text, GeneratedMediaRecord *record);

    // The application went to the background or came back (connected to the application's state).
    Q_INVOKABLE void applicationStateChanged(Qt::ApplicationState state);
    void scheduleVideoReminder();
    void withdrawVideoReminder();
    bool hasPendingVideoReminder() const;

signals:
    void kindChanged();
    void serviceProviderChanged();
    void catalogStateChanged();
    void catalogChanged();
    void seriesIDChanged();
    void modeIDChanged();
    void promptChanged();
    void valuesChanged();
    void showsAdvancedChanged();
    void progressTextChanged();
    void selectedItemChanged();
    void formStateChanged();

private:
    struct RunInput {
        CorvinaGeneration::Mode mode;
        QString prompt;
        nlohmann::json params;
        CorvinaGeneration::References refs;
        QString key;
        QPointer<GeneratedMediaRecord> record;
        std::shared_ptr<ModelContext> context;
        quint64 serial = 0;
    };

    void seriesChanged();
    void modeChanged();
    void setCatalog(const CorvinaGeneration::Catalog &catalog);
    void setLoadingCatalog(bool loading);
    void setCatalogError(const std::optional<QString> &error);
    void setProgressText(const QString &text);
    void setValues(GenerationFormValues values);
    void updateForms();
    QCoro::Task<> run(RunInput input, CancelToken token);
    void finishRun(const RunInput &input);
    bool isCurrentRun(quint64 serial) const { return serial == m_runSerial; }
    QString studioTab() const;
    QVariant catalogErrorValue() const { return m_catalogError ? QVariant(*m_catalogError) : QVariant(); }
    QVariantMap valuesMap() const;
    QVariant disabledHintValue() const;
    QObject *selectedItemObject() const;
    void setSelectedItemObject(QObject *item);

    MediaKind m_kind = MediaKind::image;
    std::optional<QUuid> m_serviceProviderID;
    QList<CorvinaGeneration::Series> m_catalog;
    QMap<QString, QString> m_catalogDefaults;
    bool m_isLoadingCatalog = false;
    std::optional<QString> m_catalogError;
    quint64 m_loadSerial = 0;
    std::optional<TaskHandle> m_loadTask;
    QString m_seriesID;
    QString m_modeID;
    QString m_prompt;
    GenerationFormValues m_values;
    bool m_showsAdvanced = false;
    ReferenceImageStore *m_references;
    StudioGenerationState *m_generation;
    GenerationParameterFormModel *m_basicForm;
    GenerationParameterFormModel *m_advancedForm;
    QString m_progressText;
    QPointer<GeneratedMediaRecord> m_selectedItem;
    std::optional<TaskHandle> m_generationTask;
    quint64 m_runSerial = 0;
    std::optional<TaskHandle> m_reminder;
    Qt::ApplicationState m_applicationState = Qt::ApplicationActive;
};

} // namespace halvern
