/*
 * Presents one studio screen: it joins the studio's view model, its reference images and the media
 * library into values and actions for the interface. It holds only the active, focus and picker
 * state; the rest is computed on each read, and the connections made in the constructor announce
 * when to read again. A value that comes to depend on something new therefore needs a connection
 * there too. Picked files go from requestPicker over takePickedFiles to the store, and a failure's
 * text comes back through routeUploadFailure into the alert that runs use as well.
 */
#include "media/studio/StudioScreenModel.h"

#include "media/library/LibraryModel.h"
#include "media/library/MediaStore.h"
#include "media/library/PromptHandoff.h"
#include "model/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/i18n/Localization.h"

#include <QPointer>

#include <algorithm>

namespace halvern {

// Both objects are children of this one and are deleted with it. The studio starts out as the
// image studio until setKindRaw says otherwise.
StudioScreenModel::StudioScreenModel(QObject *parent)
    : QObject(parent), m_studio(new StudioViewModel(MediaKind::image, this)), m_media(new LibraryModel(this))
{
    connect(m_studio, &StudioViewModel::kindChanged, this, [this] {
        // The filter changes before the signals go out, so whoever reads the items in answer gets
        // those of the new kind.
        m_media->setFilterKind(m_studio->kind());
        emit kindChanged();
        emit titleChanged();
        emit itemsChanged();
    });
    // The connection above reports later changes only; the starting kind is applied by hand.
    m_media->setFilterKind(m_studio->kind());
    // The title shown follows a change of the interface language at once.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &StudioScreenModel::titleChanged);
    // These four signals cover which records are listed and in what order. dataChanged is not
    // connected, so a change inside a record does not make the item lists be read again.
    connect(m_media, &QAbstractItemModel::rowsInserted, this, &StudioScreenModel::itemsChanged);
    connect(m_media, &QAbstractItemModel::rowsRemoved, this, &StudioScreenModel::itemsChanged);
    connect(m_media, &QAbstractItemModel::rowsMoved, this, &StudioScreenModel::itemsChanged);
    connect(m_media, &QAbstractItemModel::modelReset, this, &StudioScreenModel::itemsChanged);

    // The braced list deduces a single type, so only signals of the same signature can be added to
    // it.
    for (auto signal : {&StudioViewModel::catalogChanged, &StudioViewModel::seriesIDChanged, &StudioViewModel::modeIDChanged})
        connect(m_studio, signal, this, [this] {
            emit formShapeChanged();
            emit referenceSlotsChanged();
        });
    ReferenceImageStore *references = m_studio->references();
    connect(references, &ReferenceImageStore::imagesChanged, this, &StudioScreenModel::referenceSlotsChanged);
    // pickerLimit() counts the images held, so it changes with them.
    connect(references, &ReferenceImageStore::imagesChanged, this, &StudioScreenModel::pickerChanged);
    connect(references, &ReferenceImageStore::uploadingFieldChanged, this, &StudioScreenModel::referenceSlotsChanged);
    connect(references, &ReferenceImageStore::lastErrorMessageChanged, this, &StudioScreenModel::routeUploadFailure);
    connect(m_studio->generation(), &StudioGenerationState::errorMessageChanged, this,
            &StudioScreenModel::alertMessageChanged);

    // A prompt handed over while this studio shows is taken at once; a hidden one waits.
    PromptHandoff &handoff = PromptHandoff::shared();
    // Both prompts lead to the same slot, since this screen can change its kind.
    connect(&handoff, &PromptHandoff::imagePromptChanged, this, &StudioScreenModel::takeHandedOffPrompt);
    connect(&handoff, &PromptHandoff::videoPromptChanged, this, &StudioScreenModel::takeHandedOffPrompt);

    // Signing in or out saves the providers: the catalogue follows the service provider.
    if (const std::shared_ptr<ModelContext> context = currentMediaContext())
        connect(context.get(), &ModelContext::didSave, m_studio, &StudioViewModel::refreshServiceProvider);
}

StudioScreenModel::~StudioScreenModel() = default;

void StudioScreenModel::setKindRaw(const QString &kind)
{
    m_studio->setKindRaw(kind);
}

void StudioScreenModel::setActive(bool active)
{
    if (active == m_isActive)
        return;
    // Set before takeHandedOffPrompt(), which does nothing while the flag is false. The title
    // depends on the flag as well and is empty for a hidden studio, hence titleChanged here.
    m_isActive = active;
    emit isActiveChanged();
    emit titleChanged();
    if (active)
        takeHandedOffPrompt();
    else
        setPromptFocused(false);
}

QString StudioScreenModel::title() const
{
    if (!m_isActive)
        return {};
    return localized(m_studio->kind() == MediaKind::video ? QStringLiteral("video.title") : QStringLiteral("image.title"));
}

void StudioScreenModel::setPromptFocused(bool focused)
{
    if (focused == m_isPromptFocused)
        return;
    m_isPromptFocused = focused;
    emit isPromptFocusedChanged();
}

void StudioScreenModel::takeHandedOffPrompt()
{
    if (m_isActive)
        m_studio->takeHandedOffPrompt();
}

// --- The form's make-up

QVariantList StudioScreenModel::seriesOptions() const
{
    QVariantList out;
    for (const CorvinaGeneration::Series &series : m_studio->filteredCatalog())
        out.append(QVariantMap{{QStringLiteral("id"), series.id}, {QStringLiteral("name"), series.name}});
    return out;
}

QVariantList StudioScreenModel::modeOptions() const
{
    QVariantList out;
    if (const std::optional<CorvinaGeneration::Series> series = m_studio->selectedSeries())
        for (const CorvinaGeneration::Mode &mode : series->modes)
            out.append(QVariantMap{{QStringLiteral("model"), mode.model}, {QStringLiteral("label"), mode.label}});
    return out;
}

bool StudioScreenModel::showsModePicker() const
{
    const std::optional<CorvinaGeneration::Series> series = m_studio->selectedSeries();
    // With a single mode there is nothing to choose, so the picker appears from two modes on.
    return series && series->modes.size() >= 2;
}

bool StudioScreenModel::showsPromptSection() const
{
    const std::optional<CorvinaGeneration::Mode> mode = m_studio->selectedMode();
    return mode && mode->promptParameter().has_value();
}

bool StudioScreenModel::showsBasicSection() const
{
    const std::optional<CorvinaGeneration::Mode> mode = m_studio->selectedMode();
    if (!mode)
        return false;
    const QList<GenerationParameter> settings = mode->settingParameters();
    // One setting that is not advanced is enough; a mode with only advanced settings shows no
    // basic section.
    return std::any_of(settings.begin(), settings.end(), [](const GenerationParameter &p) { return !p.isAdvanced; });
}

bool StudioScreenModel::showsAdvancedSection() const
{
    const std::optional<CorvinaGeneration::Mode> mode = m_studio->selectedMode();
    if (!mode)
        return false;
    const QList<GenerationParameter> settings = mode->settingParameters();
    return std::any_of(settings.begin(), settings.end(), [](const GenerationParameter &p) { return p.isAdvanced; });
}

QVariantList StudioScreenModel::referenceSlots() const
{
    QVariantList out;
    const std::optional<CorvinaGeneration::Mode> mode = m_studio->selectedMode();
    if (!mode)
        return out;
    const ReferenceImageStore *store = m_studio->references();
    // A slot's label serves to tell slots apart, so a lone slot gets an empty title.
    const bool titled = mode->refs.size() >= 2;
    for (const CorvinaGeneration::ReferenceSlot &slot : mode->refs) {
        QVariantList images;
        // The thumbnail entry is present even when making the picture failed, then as a null
        // image; hasThumbnail tells the two cases apart.
        for (const ReferenceImage &image : store->images(slot.field))
            images.append(QVariantMap{{QStringLiteral("id"), image.id.toString(QUuid::WithoutBraces)},
                                      {QStringLiteral("hasThumbnail"), image.thumbnail && !image.thumbnail->isNull()},
                                      {QStringLiteral("thumbnail"), image.thumbnail.value_or(QImage())}});
        // While no batch runs, the uploading field is empty and equals no slot's field, so
        // isUploading is false throughout.
        out.append(QVariantMap{{QStringLiteral("field"), slot.field},
                               {QStringLiteral("title"), titled ? slot.label : QString()},
                               {QStringLiteral("isRequired"), slot.isRequired},
                               {QStringLiteral("maxItems"), slot.maxItems},
                               {QStringLiteral("isUploading"), store->uploadingField() == slot.field},
                               {QStringLiteral("images"), images}});
    }
    return out;
}

// --- The picker

int StudioScreenModel::pickerLimit() const
{
    if (!m_pickerSlot)
        return 1;
    const qsizetype held = m_studio->references()->images(m_pickerSlot->field).size();
    // With room for 4 and one image held this gives 3. A full slot would give 0 and is raised to
    // 1; addImages checks the room itself, so the extra file is not uploaded.
    return int(std::max<qsizetype>(1, m_pickerSlot->maxItems - held));
}

void StudioScreenModel::setShowingPicker(bool showing)
{
    if (showing == m_showingPicker)
        return;
    m_showingPicker = showing;
    emit pickerChanged();
}

void StudioScreenModel::requestPicker(const QString &field)
{
    const std::optional<CorvinaGeneration::Mode> mode = m_studio->selectedMode();
    if (!mode)
        return;
    for (const CorvinaGeneration::ReferenceSlot &slot : mode->refs)
        if (slot.field == field) {
            // Kept as a copy, so the slot stays usable if the mode changes while the picker is
            // open. An unknown field never gets here and opens nothing.
            m_pickerSlot = slot;
            // Emitted apart from setShowingPicker(), which stays silent if the picker is already
            // open, although the limit may differ for the new slot.
            emit pickerChanged();
            setShowingPicker(true);
            return;
        }
}

void StudioScreenModel::takePickedFiles(const QList<QUrl> &files)
{
    // Closed before the tests below, so an empty choice closes the picker too.
    setShowingPicker(false);
    // No slot chosen, or nothing picked: the selection is dropped without a message.
    if (!m_pickerSlot || files.isEmpty())
        return;
    QStringList paths;
    for (const QUrl &file : files) {
        // Nothing is uploaded during this loop, so the limit stays the same for all files; those
        // beyond it are dropped.
        if (paths.size() >= pickerLimit())
            break;
        // An address that is not local is passed on as its text. It then fails the file check in
        // prepareImage and is reported as unreadable instead of vanishing silently.
        paths.append(file.isLocalFile() ? file.toLocalFile() : file.toString());
    }
    const CorvinaGeneration::ReferenceSlot slot = *m_pickerSlot;
    const QString key = m_studio->serviceKey();
    // The task holds the store weakly and the paths, slot and key by value, so it depends on
    // neither this screen nor the studio living on.
    QPointer<ReferenceImageStore> store(m_studio->references());
    launchDetached(
        [store, paths, slot, key](CancelToken) -> QCoro::Task<> {
            if (!store)
                co_return;
            QCoro::Task<> adding = store->addImages(paths, slot, key);
            co_await adding;
        },
        QStringLiteral("reference upload"));
}

void StudioScreenModel::removeReference(const QString &id, const QString &field)
{
    // Text that is no valid id becomes the null id. Stored images get theirs from createUuid(), so
    // none matches and nothing is removed.
    m_studio->references()->remove(QUuid::fromString(id), field);
}

void StudioScreenModel::routeUploadFailure()
{
    ReferenceImageStore *store = m_studio->references();
    const std::optional<QString> message = store->lastErrorMessage();
    // Clearing the message below emits the same signal and enters this method a second time; this
    // test ends that inner call.
    if (!message)
        return;
    // Clearing also makes a later failure with the same text count as a change, so the alert can
    // appear again.
    store->clearLastErrorMessage();
    // Only the alert: a run that is still following its job keeps its busy flag, so no second
    // job can start over it; the run's own end clears the flag.
    m_studio->generation()->setErrorMessage(message);
}

// --- Records, detail sheet and alert

QList<GeneratedMediaRecord *> StudioScreenModel::newest(int limit) const
{
    // The order is the library model's; the cut keeps the first `limit` records and relies on the
    // newest being in front.
    QList<GeneratedMediaRecord *> records = m_media->filteredMedia();
    if (records.size() > limit)
        records.resize(limit);
    return records;
}

QList<GeneratedMediaRecord *> StudioScreenModel::recentRecords() const
{
    return newest(m_studio->kind() == MediaKind::video ? recentVideoCount : recentImageCount);
}

QList<GeneratedMediaRecord *> StudioScreenModel::resultRecords() const
{
    return newest(m_studio->kind() == MediaKind::video ? resultVideoCount : resultImageCount);
}

namespace {
QVariantList asObjects(const QList<GeneratedMediaRecord *> &records)
{
    QVariantList out;
    // Passed as plain QObject pointers, the type openItem() takes back. The list owns none of the
    // records.
    for (GeneratedMediaRecord *record : records)
        out.append(QVariant::fromValue(static_cast<QObject *>(record)));
    return out;
}
} // namespace

QVariantList StudioScreenModel::recentItems() const
{
    return asObjects(recentRecords());
}

QVariantList StudioScreenModel::resultItems() const
{
    return asObjects(resultRecords());
}

void StudioScreenModel::openItem(QObject *record)
{
    // A null or an object of another type fails the cast and is ignored, so the open record stays;
    // closeDetail() is the way to clear it.
    if (auto *media = qobject_cast<GeneratedMediaRecord *>(record))
        m_studio->setSelectedItem(media);
}

void StudioScreenModel::closeDetail()
{
    m_studio->setSelectedItem(nullptr);
}

QVariant StudioScreenModel::alertMessage() const
{
    // Failures of a run and of an upload share this one message, so the later one replaces the
    // earlier. Without a message the result is an invalid QVariant, which QML sees as undefined.
    const std::optional<QString> message = m_studio->generation()->errorMessage();
    return message ? QVariant(*message) : QVariant();
}

void StudioScreenModel::dismissAlert()
{
    m_studio->generation()->clearErrorMessage();
}

} // namespace halvern
