/*
 * Loads the catalogue from the cache or the service and keeps the chosen series and mode in step
 * with it. startLoadingCatalog cancels the previous task and launches loadCatalog, whose result
 * passes through setCatalog to the default choice and the forms. m_loadSerial tells the newest
 * load from older ones, so a late result cannot overwrite newer state.
 */
#include "media/studio/StudioViewModel.h"

#include "media/catalog/CorvinaCatalogCache.h"
#include "media/jobs/MediaJobState.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"

// The studio's catalogue: loading it and the choice of series and mode it offers.
namespace halvern {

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
    // Stored before the check below: the result belongs to its key and is of use to later loads
    // even when this model is gone or has moved on.
    if (!failure)
        CorvinaCatalogCache::shared().store(key, fetched);
    // A load a newer one replaced leaves everything to the newer one.
    if (!self || serial != m_loadSerial)
        co_return;
    // An error is shown only while there is no catalogue at all. A failed refresh leaves the old
    // series in place without a message, and a cancelled load is no error.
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
    // ModelContext::didSave leads here, so this runs on every save; comparing ids keeps unrelated
    // saves from starting a load.
    if (id == m_serviceProviderID)
        return;
    m_serviceProviderID = id;
    emit serviceProviderChanged();
    emit catalogStateChanged();
    startLoadingCatalog(false);
}

void StudioViewModel::setCatalog(const CorvinaGeneration::Catalog &catalog)
{
    // Series and defaults are both in place before applyCatalogDefaults reads them, and the forms
    // are updated only once the mode is settled.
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
    // A series that is still found keeps its place. Otherwise the kind's default model is searched
    // in the offered series: if it is the second mode of the third series, that mode and that
    // series are chosen. Without a match the first series is taken, or an empty id when none is
    // offered.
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
    // The series may have stayed while its chosen mode is gone from the new catalogue; then its
    // first mode steps in, or an empty id.
    if (selectedMode())
        return;
    const std::optional<CorvinaGeneration::Series> series = selectedSeries();
    setModeID(series && !series->modes.isEmpty() ? series->modes.first().model : QString());
}

void StudioViewModel::seriesChanged()
{
    // A mode that already fits the new series is kept; applyCatalogDefaults relies on this when it
    // sets the mode first.
    if (selectedMode())
        return;
    const std::optional<CorvinaGeneration::Series> series = selectedSeries();
    setModeID(series && !series->modes.isEmpty() ? series->modes.first().model : QString());
}

void StudioViewModel::modeChanged()
{
    // Typed values and uploaded images belong to the parameters and slots of one mode, so neither
    // is carried into the next.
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

} // namespace halvern
