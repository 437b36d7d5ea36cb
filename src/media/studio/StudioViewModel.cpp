#include "media/studio/StudioViewModel.h"

#include "media/catalog/CorvinaCatalogCache.h"
#include "media/catalog/MediaCatalog.h"
#include "media/jobs/GenerationJobRunner.h"
#include "media/jobs/MediaJobState.h"
#include "media/library/MediaStore.h"
#include "media/library/PromptHandoff.h"
#include "media/studio/GenerationParameterFormModel.h"
#include "media/studio/StudioRequest.h"
#include "model/account/AccountService.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopNotifier.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "providers/GenerationClient.h"

#include <QGuiApplication>

#include <chrono>

namespace halvern {

namespace {

const QString activeTabKey = QStringLiteral("active_tab");

bool isVideoMode(const CorvinaGeneration::Mode &mode)
{
    return mode.group == QLatin1String("video");
}

bool isLive(const QPointer<GeneratedMediaRecord> &record)
{
    return record && !record->isDeleted();
}

} // namespace

StudioViewModel::StudioViewModel(QObject *parent) : StudioViewModel(MediaKind::image, parent) {}

StudioViewModel::StudioViewModel(MediaKind kind, QObject *parent)
    : QObject(parent), m_kind(kind), m_references(new ReferenceImageStore(this)),
      m_generation(new StudioGenerationState(this)), m_basicForm(new GenerationParameterFormModel(this)),
      m_advancedForm(new GenerationParameterFormModel(this))
{
    for (GenerationParameterFormModel *form : {m_basicForm, m_advancedForm})
        connect(form, &GenerationParameterFormModel::valueEdited, this, &StudioViewModel::setValue);
    connect(m_references, &ReferenceImageStore::imagesChanged, this, &StudioViewModel::formStateChanged);
    connect(m_references, &ReferenceImageStore::uploadingFieldChanged, this, &StudioViewModel::formStateChanged);
    connect(m_generation, &StudioGenerationState::isGeneratingChanged, this, &StudioViewModel::formStateChanged);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &StudioViewModel::applicationStateChanged);
    if (ProviderRecord *provider = serviceProvider())
        m_serviceProviderID = provider->id();
}

StudioViewModel::~StudioViewModel()
{
    // A run goes on to its end without the studio; only the reminder dies with it.
    if (m_reminder)
        m_reminder->cancel();
    if (m_loadTask)
        m_loadTask->cancel();
}

QString StudioViewModel::kindRaw() const
{
    return m_kind == MediaKind::video ? QStringLiteral("video") : QStringLiteral("image");
}

void StudioViewModel::setKindRaw(const QString &kind)
{
    const MediaKind next = kind == QLatin1String("video") ? MediaKind::video : MediaKind::image;
    if (next == m_kind)
        return;
    m_kind = next;
    emit kindChanged();
    emit catalogStateChanged();
}

ProviderRecord *StudioViewModel::serviceProvider() const
{
    const std::shared_ptr<ModelContext> context = currentMediaContext();
    if (!context)
        return nullptr;
    try {
        FetchDescriptor oldestFirst;
        oldestFirst.sorted(ProviderRecord::CreatedAt);
        for (ProviderRecord *provider : context->fetch<ProviderRecord>(oldestFirst))
            if (AccountStore::isBuiltInProvider(provider->id()))
                return provider;
    } catch (...) {
        // A store that cannot be read has no service provider.
    }
    return nullptr;
}

QString StudioViewModel::serviceKey() const
{
    const ProviderRecord *provider = serviceProvider();
    return provider ? KeychainStore::read(provider->credentialID()) : QString();
}

QString StudioViewModel::catalogState() const
{
    if (!m_serviceProviderID)
        return QStringLiteral("notConnected");
    if (!filteredCatalog().isEmpty())
        return QStringLiteral("ready");
    if (m_isLoadingCatalog)
        return QStringLiteral("loading");
    if (m_catalogError)
        return QStringLiteral("failed");
    return QStringLiteral("empty");
}

QList<CorvinaGeneration::Series> StudioViewModel::filteredCatalog() const
{
    // The kind's modes come in catalogue order, so each series' modes stand together.
    QList<CorvinaGeneration::Series> result;
    const CorvinaGeneration::Series *current = nullptr;
    for (const MediaCatalogEntry &entry : mediaModes(m_catalog, m_kind)) {
        if (!current || !(entry.series == *current)) {
            result.append({entry.series.id, entry.series.name, {}});
            current = &entry.series;
        }
        result.last().modes.append(entry.mode);
    }
    return result;
}

std::optional<CorvinaGeneration::Series> StudioViewModel::selectedSeries() const
{
    for (const CorvinaGeneration::Series &series : filteredCatalog())
        if (series.id == m_seriesID)
            return series;
    return std::nullopt;
}

std::optional<CorvinaGeneration::Mode> StudioViewModel::selectedMode() const
{
    const std::optional<CorvinaGeneration::Series> series = selectedSeries();
    if (!series)
        return std::nullopt;
    for (const CorvinaGeneration::Mode &mode : series->modes)
        if (mode.model == m_modeID)
            return mode;
    return std::nullopt;
}

void StudioViewModel::setSeriesID(const QString &id)
{
    if (id == m_seriesID)
        return;
    m_seriesID = id;
    emit seriesIDChanged();
    seriesChanged();
    updateForms();
    emit formStateChanged();
}

void StudioViewModel::setModeID(const QString &id)
{
    if (id == m_modeID)
        return;
    m_modeID = id;
    emit modeIDChanged();
    modeChanged();
    updateForms();
    emit formStateChanged();
}

void StudioViewModel::setPrompt(const QString &prompt)
{
    if (prompt == m_prompt)
        return;
    m_prompt = prompt;
    emit promptChanged();
    emit formStateChanged();
}

void StudioViewModel::setValue(const QString &key, const QString &value)
{
    if (m_values.contains(key) && m_values.value(key) == value)
        return;
    GenerationFormValues next = m_values;
    next.insert(key, value);
    setValues(std::move(next));
}

void StudioViewModel::takeHandedOffPrompt()
{
    if (const std::optional<QString> handed = PromptHandoff::shared().takePrompt(m_kind))
        setPrompt(*handed);
}

void StudioViewModel::setValues(GenerationFormValues values)
{
    if (values == m_values)
        return;
    m_values = std::move(values);
    m_basicForm->setValues(m_values);
    m_advancedForm->setValues(m_values);
    emit valuesChanged();
}

void StudioViewModel::setShowsAdvanced(bool shows)
{
    if (shows == m_showsAdvanced)
        return;
    m_showsAdvanced = shows;
    emit showsAdvancedChanged();
}

void StudioViewModel::setSelectedItem(GeneratedMediaRecord *item)
{
    if (item == m_selectedItem)
        return;
    m_selectedItem = item;
    emit selectedItemChanged();
}

QObject *StudioViewModel::selectedItemObject() const
{
    return m_selectedItem.data();
}

void StudioViewModel::setSelectedItemObject(QObject *item)
{
    setSelectedItem(qobject_cast<GeneratedMediaRecord *>(item));
}

QVariantMap StudioViewModel::valuesMap() const
{
    QVariantMap map;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void StudioViewModel::updateForms()
{
    QList<GenerationParameter> basic;
    QList<GenerationParameter> advanced;
    if (const std::optional<CorvinaGeneration::Mode> mode = selectedMode())
        for (const GenerationParameter &parameter : mode->settingParameters())
            (parameter.isAdvanced ? advanced : basic).append(parameter);
    m_basicForm->setParameters(basic);
    m_advancedForm->setParameters(advanced);
}

// --- Catalogue and model choice

QCoro::Task<> StudioViewModel::loadCatalog(bool force, CancelToken token)
{
    if (!serviceProvider())
        co_return;
    const quint64 serial = ++m_loadSerial;
    const QString key = serviceKey();
    if (!force) {
        if (const std::optional<CorvinaGeneration::Catalog> cached = CorvinaCatalogCache::shared().catalog(key)) {
            setCatalog(*cached);
            co_return;
        }
    }
    setLoadingCatalog(true);
    setCatalogError(std::nullopt);
    QPointer<StudioViewModel> self(this);
    CorvinaGeneration::Catalog fetched;
    std::exception_ptr failure;
    try {
        fetched = co_await CorvinaGeneration::fetchCatalog(key, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        CorvinaCatalogCache::shared().store(key, fetched);
    // A load a newer one replaced leaves everything to the newer one.
    if (!self || serial != m_loadSerial)
        co_return;
    if (!failure)
        setCatalog(fetched);
    else if (!isCancellation(failure) && m_catalog.isEmpty())
        setCatalogError(describeError(failure));
    setLoadingCatalog(false);
}

void StudioViewModel::startLoadingCatalog(bool force)
{
    stopLoadingCatalog();
    QPointer<StudioViewModel> self(this);
    m_loadTask = launchDetached(
        [self, force](CancelToken token) -> QCoro::Task<> {
            if (self)
                co_await self->loadCatalog(force, token);
        },
        QStringLiteral("studio catalogue"));
}

void StudioViewModel::stopLoadingCatalog()
{
    if (m_loadTask)
        m_loadTask->cancel();
}

void StudioViewModel::refreshServiceProvider()
{
    const ProviderRecord *provider = serviceProvider();
    const std::optional<QUuid> id = provider ? std::optional<QUuid>(provider->id()) : std::nullopt;
    if (id == m_serviceProviderID)
        return;
    m_serviceProviderID = id;
    emit serviceProviderChanged();
    emit catalogStateChanged();
    startLoadingCatalog(false);
}

void StudioViewModel::openSettings()
{
    UserDefaults::standard().setString(activeTabKey, QStringLiteral("settings"));
}

void StudioViewModel::setCatalog(const CorvinaGeneration::Catalog &catalog)
{
    m_catalog = catalog.series;
    m_catalogDefaults = catalog.defaults;
    emit catalogChanged();
    applyCatalogDefaults();
    updateForms();
    emit catalogStateChanged();
    emit formStateChanged();
}

void StudioViewModel::applyCatalogDefaults()
{
    if (!selectedSeries()) {
        const QList<CorvinaGeneration::Series> offered = filteredCatalog();
        bool found = false;
        const QString kindKey = kindRaw();
        if (m_catalogDefaults.contains(kindKey)) {
            const QString model = m_catalogDefaults.value(kindKey);
            for (const CorvinaGeneration::Series &series : offered) {
                for (const CorvinaGeneration::Mode &mode : series.modes)
                    if (mode.model == model) {
                        found = true;
                        break;
                    }
                if (found) {
                    // The mode first, so that the series' own rule finds it chosen already.
                    setModeID(model);
                    setSeriesID(series.id);
                    break;
                }
            }
        }
        if (!found)
            setSeriesID(offered.isEmpty() ? QString() : offered.first().id);
    }
    if (selectedMode())
        return;
    const std::optional<CorvinaGeneration::Series> series = selectedSeries();
    setModeID(series && !series->modes.isEmpty() ? series->modes.first().model : QString());
}

void StudioViewModel::seriesChanged()
{
    if (selectedMode())
        return;
    const std::optional<CorvinaGeneration::Series> series = selectedSeries();
    setModeID(series && !series->modes.isEmpty() ? series->modes.first().model : QString());
}

void StudioViewModel::modeChanged()
{
    setValues({});
    setShowsAdvanced(false);
    m_references->removeAll();
}

void StudioViewModel::setLoadingCatalog(bool loading)
{
    if (loading == m_isLoadingCatalog)
        return;
    m_isLoadingCatalog = loading;
    emit catalogStateChanged();
}

void StudioViewModel::setCatalogError(const std::optional<QString> &error)
{
    if (error == m_catalogError)
        return;
    m_catalogError = error;
    emit catalogStateChanged();
}

// --- The form's completeness

bool StudioViewModel::canGenerate() const
{
    const std::optional<CorvinaGeneration::Mode> mode = selectedMode();
    if (!mode)
        return false;
    if (m_references->uploadingField())
        return false;
    if (const std::optional<GenerationParameter> promptParameter = mode->promptParameter();
        promptParameter && promptParameter->isRequired && trimmedPrompt(m_prompt).isEmpty())
        return false;
    for (const CorvinaGeneration::ReferenceSlot &slot : mode->refs)
        if (slot.isRequired && m_references->images(slot.field).isEmpty())
            return false;
    return true;
}

std::optional<QString> StudioViewModel::disabledHint() const
{
    const std::optional<CorvinaGeneration::Mode> mode = selectedMode();
    if (m_generation->isGenerating() || !mode)
        return std::nullopt;
    if (const std::optional<GenerationParameter> promptParameter = mode->promptParameter();
        promptParameter && promptParameter->isRequired && trimmedPrompt(m_prompt).isEmpty())
        return localized(QStringLiteral("studio.hint.needPrompt"));
    for (const CorvinaGeneration::ReferenceSlot &slot : mode->refs)
        if (slot.isRequired && m_references->images(slot.field).isEmpty())
            return localized(QStringLiteral("studio.hint.needReference"));
    return std::nullopt;
}

QVariant StudioViewModel::disabledHintValue() const
{
    const std::optional<QString> hint = disabledHint();
    return hint ? QVariant(*hint) : QVariant();
}

// --- The generation run

void StudioViewModel::generate()
{
    if (m_generation->isGenerating() || !canGenerate())
        return;
    const std::optional<CorvinaGeneration::Mode> mode = selectedMode();
    ProviderRecord *provider = serviceProvider();
    const std::shared_ptr<ModelContext> context = currentMediaContext();
    if (!mode || !provider || !context)
        return;
    if (!UserDefaults::standard().boolOr(QStringLiteral("network_access"), true)) {
        m_generation->setErrorMessage(localized(QStringLiteral("chat.error.networkOff")));
        m_generation->setGenerating(false);
        return;
    }
    const QString prompt = trimmedPrompt(m_prompt);
    RunInput input;
    input.mode = *mode;
    input.prompt = prompt;
    input.params = studioParams(*mode, m_values, prompt);
    input.refs = m_references->attachmentIDsByField();
    input.key = serviceKey();
    input.context = context;

    m_generation->setGenerating(true);
    setProgressText(localized(QStringLiteral("video.status.submittingTask")));

    const std::optional<CorvinaGeneration::Series> series = selectedSeries();
    auto made = std::make_unique<GeneratedMediaRecord>(
        QUuid::createUuid(), isVideoMode(*mode) ? MediaKind::video : MediaKind::image,
        studioRecordPrompt(prompt, series ? series->name : QString(), mode->label), mode->model,
        QStringLiteral("DazirodAv"), QString(), QStringLiteral("generating"),
        localized(QStringLiteral("video.status.submittingTask")), std::nullopt, MediaJobTime::clock().now());
    made->setProviderKindRaw(QStringLiteral("corvina"));
    made->setProviderBaseURL(AccountService::serviceBaseURL().toString());
    made->setCredentialID(provider->credentialID());
    GeneratedMediaRecord *record = context->insert(std::move(made));
    PersistenceController::save(*context);
    input.record = record;
    activeMediaJobIDs().insert(record->id());
    // Asking for permission to notify has no counterpart on the desktop.

    if (m_generationTask)
        m_generationTask->cancel();
    input.serial = ++m_runSerial;
    QPointer<StudioViewModel> self(this);
    m_generationTask = launchDetached(
        [self, input](CancelToken token) -> QCoro::Task<> {
            if (self)
                co_await self->run(input, token);
        },
        QStringLiteral("studio generation"));
}

void StudioViewModel::stop()
{
    if (m_generationTask)
        m_generationTask->cancel();
}

QCoro::Task<> StudioViewModel::run(RunInput input, CancelToken token)
{
    QPointer<StudioViewModel> self(this);
    const QPointer<GeneratedMediaRecord> record = input.record;
    QList<GeneratedMediaRecord *> results;
    std::exception_ptr failure;
    try {
        const CorvinaGeneration::Mode mode = input.mode;
        const QString prompt = input.prompt;
        const nlohmann::json params = input.params;
        const CorvinaGeneration::References refs = input.refs;
        const QString key = input.key;
        const QString jobID = co_await CorvinaGeneration::submit(mode, prompt, params, refs, key, token);
        if (isLive(record)) {
            record->setTaskID(jobID);
            PersistenceController::save(*input.context);
        }
        const double limit = isVideoMode(mode) ? videoJobTimeLimit : imageJobTimeLimit;
        const MediaStatusHandler onProgress = [self, record](const QString &text) {
            if (self)
                self->reportProgress(text, record.data());
            else if (isLive(record))
                record->setStatusDetail(text);
        };
        // The record stays alive while its context does; a deleted one is only skipped.
        results = co_await pollGenerationJob(record.data(), jobID, key, input.context, limit, onProgress, token);
        if (self && !results.isEmpty()
            && UserDefaults::standard().stringOr(activeTabKey, QStringLiteral("chat")) == self->studioTab())
            self->setSelectedItem(results.first());
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const bool hasTaskID = isLive(record) && !record->taskID().value_or(QString()).isEmpty();
        if (isCancellation(failure)) {
            if (isLive(record)) {
                if (hasTaskID)
                    record->setStatusDetail(localized(QStringLiteral("video.status.resumable")));
                else
                    markMediaJobFailed(*record, localized(QStringLiteral("chat.stopped")));
            }
        } else {
            const QString description = describeError(failure);
            if (hasTaskID && isResumableGenerationError(failure)) {
                record->setStatusDetail(description);
            } else if (isLive(record)) {
                markMediaJobFailed(*record, description);
            }
            if (self) {
                self->m_generation->setErrorMessage(description);
                if (self->isCurrentRun(input.serial))
                    self->m_generation->setGenerating(false);
            }
        }
    }

    PersistenceController::save(*input.context);
    if (!self) {
        if (input.record)
            activeMediaJobIDs().remove(input.record->id());
        co_return;
    }
    self->finishRun(input);
}

void StudioViewModel::finishRun(const RunInput &input)
{
    if (input.record)
        activeMediaJobIDs().remove(input.record->id());
    withdrawVideoReminder();
    // A run that a newer one replaced leaves the studio's busy state to the newer run.
    if (!isCurrentRun(input.serial))
        return;
    setProgressText(QString());
    m_generation->setGenerating(false);
}

void StudioViewModel::reportProgress(const QString &text, GeneratedMediaRecord *record)
{
    setProgressText(text);
    if (record && !record->isDeleted())
        record->setStatusDetail(text);
}

void StudioViewModel::setProgressText(const QString &text)
{
    if (text == m_progressText)
        return;
    m_progressText = text;
    emit progressTextChanged();
}

QString StudioViewModel::studioTab() const
{
    return kindRaw();
}

// --- The video reminder

void StudioViewModel::applicationStateChanged(Qt::ApplicationState state)
{
    const bool wasActive = m_applicationState == Qt::ApplicationActive;
    m_applicationState = state;
    if (state == Qt::ApplicationActive)
        withdrawVideoReminder();
    else if (wasActive)
        scheduleVideoReminder();
}

void StudioViewModel::scheduleVideoReminder()
{
    if (m_kind != MediaKind::video || !m_generation->isGenerating())
        return;
    // A new reminder replaces one that is still pending.
    withdrawVideoReminder();
    m_reminder = launchDetached(
        [](CancelToken token) -> QCoro::Task<> {
            const std::chrono::milliseconds delay = std::chrono::seconds(videoReminderSeconds);
            co_await MediaJobTime::sleeper().sleep(delay, token);
            if (token.isCancelled())
                co_return;
            DesktopNotifier::shared().notify(localized(QStringLiteral("video.notify.title")),
                                             localized(QStringLiteral("video.notify.body")));
        },
        QStringLiteral("video reminder"));
}

void StudioViewModel::withdrawVideoReminder()
{
    if (m_kind != MediaKind::video || !m_reminder)
        return;
    m_reminder->cancel();
    m_reminder.reset();
}

bool StudioViewModel::hasPendingVideoReminder() const
{
    return m_reminder && !m_reminder->isFinished();
}

} // namespace halvern
