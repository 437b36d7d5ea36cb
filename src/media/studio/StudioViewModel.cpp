/*
 * Keeps the form state of one studio and works out from it what the screen may offer. Only the
 * chosen ids, the prompt and the entered values are stored; the chosen series and mode are looked
 * up again on each call by filtering the catalogue by kind and matching the ids. A setter returns
 * early on an unchanged value, otherwise stores it and then emits its signals, so listeners read
 * the new state. A new series or mode also refills the two parameter forms, whose edits come back
 * through setValue.
 */
#include "media/studio/StudioViewModel.h"

#include "media/catalog/MediaCatalog.h"
#include "media/library/MediaStore.h"
#include "media/library/PromptHandoff.h"
#include "media/studio/StudioRequest.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "ui/AppTab.h"

#include <QGuiApplication>

namespace halvern {

StudioViewModel::StudioViewModel(QObject *parent) : StudioViewModel(MediaKind::image, parent) {}

StudioViewModel::StudioViewModel(MediaKind kind, QObject *parent)
    : QObject(parent), m_kind(kind), m_references(new ReferenceImageStore(this)),
      m_generation(new StudioGenerationState(this)), m_basicForm(new GenerationParameterFormModel(this)),
      m_advancedForm(new GenerationParameterFormModel(this))
{
    // Both forms report edits to the same slot, so basic and advanced values end up in one map.
    for (GenerationParameterFormModel *form : {m_basicForm, m_advancedForm})
        connect(form, &GenerationParameterFormModel::valueEdited, this, &StudioViewModel::setValue);
    // canGenerate and disabledHint are computed on demand and share formStateChanged, so changes
    // inside the child objects they read must be passed on here or bindings would keep an old
    // answer.
    connect(m_references, &ReferenceImageStore::imagesChanged, this, &StudioViewModel::formStateChanged);
    connect(m_references, &ReferenceImageStore::uploadingFieldChanged, this, &StudioViewModel::formStateChanged);
    connect(m_generation, &StudioGenerationState::isGeneratingChanged, this, &StudioViewModel::formStateChanged);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &StudioViewModel::applicationStateChanged);
    // catalogState tests this remembered id, while isConnected asks the store each time.
    if (ProviderRecord *provider = serviceProvider())
        m_serviceProviderID = provider->id();
}

StudioViewModel::~StudioViewModel()
{
    // A run goes on to its end without the studio; only the reminder dies with it.
    if (m_reminder)
        m_reminder->cancel();
    // The handle is empty until a load has been started, hence the check before cancelling.
    if (m_loadTask)
        m_loadTask->cancel();
}

QString StudioViewModel::kindRaw() const
{
    return m_kind == MediaKind::video ? QStringLiteral("video") : QStringLiteral("image");
}

void StudioViewModel::setKindRaw(const QString &kind)
{
    // Any text other than "video" selects the image studio. As that is also the initial kind,
    // setting "image" on a new studio emits nothing.
    const MediaKind next = kind == QLatin1String("video") ? MediaKind::video : MediaKind::image;
    if (next == m_kind)
        return;
    m_kind = next;
    emit kindChanged();
    // The loaded catalogue stays as it is, but its filtered part depends on the kind, so the state
    // can move, for example from ready to empty.
    emit catalogStateChanged();
}

ProviderRecord *StudioViewModel::serviceProvider() const
{
    const std::shared_ptr<ModelContext> context = currentMediaContext();
    if (!context)
        return nullptr;
    try {
        // Sorting by creation date makes the choice stable when several built-in providers are
        // stored: the first match is the oldest.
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
    // Modes already loaded win over a running load or an error, so a reload that fails over a
    // filled catalogue still reads "ready".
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
        // A new series starts whenever the entry's series differs from the previous one. Entries
        // A/m1, A/m2, B/m3 give A with m1 and m2, then B with m3.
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
    // An id that is not among this kind's series gives no selection, and selectedMode is then
    // empty too.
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
    // Runs before updateForms, which reads the selected mode and so must see the selection as this
    // step leaves it.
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
    // The contains check tells a missing key from one stored as empty text: entering "" for a new
    // key is still recorded.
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
    // Also ends the loop should a form report an edit while taking the values: the same map comes
    // back and nothing more happens.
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
    // An object of another type casts to null, which clears the selection just as passing null
    // does.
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
    // Without a selected mode both lists stay empty, which clears the rows of the previous mode.
    if (const std::optional<CorvinaGeneration::Mode> mode = selectedMode())
        for (const GenerationParameter &parameter : mode->settingParameters())
            (parameter.isAdvanced ? advanced : basic).append(parameter);
    m_basicForm->setParameters(basic);
    m_advancedForm->setParameters(advanced);
}

void StudioViewModel::openSettings()
{
    UserDefaults::standard().setString(activeTabKey, rawValue(AppTab::settings));
}

// --- The form's completeness

bool StudioViewModel::canGenerate() const
{
    const std::optional<CorvinaGeneration::Mode> mode = selectedMode();
    if (!mode)
        return false;
    // A running upload blocks generating but has no text in disabledHint, so the button can be
    // disabled without a hint.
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
    // No hint while a run is going or before a mode is chosen, since neither is a gap in the form.
    if (m_generation->isGenerating() || !mode)
        return std::nullopt;
    // The prompt is checked first: with both prompt and reference missing, only the prompt hint
    // shows until it is filled in.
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
    // An invalid QVariant reaches QML as undefined, which bindings can tell from a text.
    return hint ? QVariant(*hint) : QVariant();
}

QString StudioViewModel::studioTab() const
{
    return kindRaw();
}

} // namespace halvern
