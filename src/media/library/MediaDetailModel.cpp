/*
 * Derives the sheet's texts and preview from the current record on each read, so one itemChanged
 * is enough to refresh them; only the measured video aspect is kept here. setItem() moves the
 * signal connections from the old record to the new one. The copied toast, the save and the
 * measurement finish after their call has returned, and their results reach the model only if it
 * still exists. mediaURL() decides whether there is something to save, play or measure.
 */
#include "media/library/MediaDetailModel.h"

#include "media/VideoProbe.h"
#include "media/library/MediaDates.h"
#include "media/library/PhotoSaveRun.h"
#include "media/library/PromptHandoff.h"
#include "model/media/MediaFolder.h"
#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "ui/AppTab.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace halvern {

MediaDetailModel::MediaDetailModel(QObject *parent) : QObject(parent), m_sleeper(&RealSleeper::shared())
{
    // Its title, status and date are in the interface language, and follow a change of it.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &MediaDetailModel::itemChanged);
}

void MediaDetailModel::setItem(GeneratedMediaRecord *item)
{
    if (m_item == item)
        return;
    // Without this, changes of the earlier record would go on refreshing a sheet that no longer
    // shows it.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_item = item;
    // The ratio belonged to the earlier record; videoAspect() answers 16:9 again until
    // prepareVideo() has measured the new one.
    m_videoAspect.reset();
    if (item) {
        // The sheet follows the record: a running job that completes or fails shows at once.
        for (auto signal : {&GeneratedMediaRecord::promptChanged, &GeneratedMediaRecord::modelIDChanged,
                            &GeneratedMediaRecord::providerNameChanged, &GeneratedMediaRecord::locationChanged,
                            &GeneratedMediaRecord::createdAtChanged, &GeneratedMediaRecord::statusDetailChanged,
                            &GeneratedMediaRecord::failureReasonChanged, &GeneratedMediaRecord::isVideoChanged,
                            &GeneratedMediaRecord::generationStatusChanged})
            m_connections << connect(item, signal, this, &MediaDetailModel::itemChanged);
    }
    emit itemChanged();
    emit videoAspectChanged();
}

QString MediaDetailModel::title() const
{
    return localized(isVideo() ? QStringLiteral("media.kind.video") : QStringLiteral("media.kind.image"));
}

QString MediaDetailModel::createdText() const
{
    return m_item ? mediaDateTimeText(m_item->createdAt()) : QString();
}

QString MediaDetailModel::status() const
{
    return m_item ? rawValue(m_item->generationStatus()) : QString();
}

QString MediaDetailModel::statusText() const
{
    // The key is built from the raw status, so "failed" looks up "media.status.failed"; a new
    // status needs a text under its own key.
    return m_item ? localized(QStringLiteral("media.status.") + status()) : QString();
}

QString MediaDetailModel::detailLine() const
{
    if (!m_item)
        return {};
    // The status detail wins over the failure reason; the general text appears only when the
    // record has neither.
    if (const auto detail = m_item->statusDetail())
        return *detail;
    if (const auto reason = m_item->failureReason())
        return *reason;
    return localized(QStringLiteral("media.error.unavailable"));
}

QString MediaDetailModel::preview() const
{
    if (!m_item)
        return QStringLiteral("none");
    // Checked before the kind, so a running or failed job shows its status box whether it is an
    // image or a video.
    if (m_item->generationStatus() != GeneratedMediaRecord::GenerationStatus::succeeded)
        return QStringLiteral("status");
    // An image is reported without looking at its location, whereas a video without a usable URL
    // becomes "none".
    if (!m_item->isVideo())
        return QStringLiteral("image");
    return hasMediaURL() ? QStringLiteral("video") : QStringLiteral("none");
}

std::optional<QUrl> MediaDetailModel::mediaURL() const
{
    if (!m_item || m_item->generationStatus() != GeneratedMediaRecord::GenerationStatus::succeeded
        || m_item->location().isEmpty())
        return std::nullopt;
    return resolveMediaURL(m_item->location());
}

void MediaDetailModel::copyPrompt()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(prompt());
    }
    setShowCopiedToast(true);
    // Each copy hides the toast at its own time: two copies within 1.5 s hide it 1.5 s after
    // the first.
    QPointer<MediaDetailModel> self(this);
    // The task keeps the plain pointer, so the sleeper must outlive the wait even if the model
    // does not. A later setSleeper() leaves this toast's wait alone.
    Sleeper *sleeper = m_sleeper;
    launchDetached(
        [self, sleeper](CancelToken token) -> QCoro::Task<> {
            // A sleep that throws, for instance on cancellation, just ends the wait early; the
            // toast is still hidden below.
            try {
                QCoro::Task<> wait = sleeper->sleep(std::chrono::milliseconds(toastMilliseconds), token);
                co_await wait;
            } catch (...) {
            }
            if (self)
                self->setShowCopiedToast(false);
        },
        QStringLiteral("copied toast"));
}

void MediaDetailModel::reusePrompt()
{
    if (!m_item)
        return;
    const bool video = m_item->isVideo();
    // The prompt is handed over before the tab changes, so it is already waiting when the studio
    // comes forward.
    PromptHandoff::shared().setPrompt(m_item->prompt(), video ? MediaKind::video : MediaKind::image);
    UserDefaults::standard().setString(activeTabKey, rawValue(video ? AppTab::video : AppTab::image));
    emit dismissRequested();
}

void MediaDetailModel::saveToPhotos()
{
    // The flag stays set until the callback below runs, so a second tap during a save starts
    // nothing.
    if (!m_item || m_isSavingToPhotos || !hasMediaURL())
        return;
    m_isSavingToPhotos = true;
    emit savingChanged();
    // The callback may use this because startPhotoSave() calls it only while the owner passed here
    // exists.
    startPhotoSave(this, m_item->location(), m_item->isVideo() ? MediaKind::video : MediaKind::image,
                   [this](QString message) {
                       setSaveMessage(message);
                       m_isSavingToPhotos = false;
                       emit savingChanged();
                   });
}

void MediaDetailModel::dismissSaveMessage()
{
    setSaveMessage(std::nullopt);
}

void MediaDetailModel::prepareVideo()
{
    const std::optional<QUrl> url = mediaURL();
    // Nothing to do without a URL, with a ratio already measured, or while a measurement is
    // running.
    if (!url || m_videoAspect || m_measuring)
        return;
    m_measuring = true;
    QPointer<MediaDetailModel> self(this);
    // Remembers which record the measurement is for, to be compared when the result arrives.
    QPointer<GeneratedMediaRecord> item(m_item);
    const QUrl target = *url;
    launchDetached(
        [self, item, target](CancelToken) -> QCoro::Task<> {
            // Only the copied URL goes to the worker; the model and the record are not touched
            // there.
            QCoro::Task<std::optional<double>> measure = inBackground([target] { return videoAspectRatio(target); });
            const std::optional<double> aspect = co_await measure;
            if (!self)
                co_return;
            // Cleared before the result is judged, so that a measurement that gave nothing can be
            // tried again.
            self->m_measuring = false;
            // If record A was measured but B is shown by now, A's ratio is dropped.
            if (aspect && self->m_item == item && !self->m_videoAspect) {
                self->m_videoAspect = aspect;
                emit self->videoAspectChanged();
            }
        },
        QStringLiteral("video aspect"));
}

std::optional<double> MediaDetailModel::videoAspectRatio(const QUrl &url)
{
    VideoProbeOptions options;
    // The ratio needs displaySize alone, so the probe is asked for the very start and a bound of
    // only 8 by 8.
    options.atSeconds = 0;
    options.bound = QSize(8, 8);
    const std::optional<VideoProbeResult> probe = probeVideo(url, options);
    if (!probe || !probe->displaySize.isValid())
        return std::nullopt;
    const double w = probe->displaySize.width();
    const double h = probe->displaySize.height();
    // isValid() accepts a side of zero, which would spoil the division below.
    if (w == 0 || h == 0 || std::isnan(w) || std::isnan(h))
        return std::nullopt;
    // 1920 by 1080 gives about 1.78, and 1080 by 1920 gives 0.5625.
    return std::abs(w / h);
}

void MediaDetailModel::setShowCopiedToast(bool shown)
{
    if (m_showCopiedToast == shown)
        return;
    m_showCopiedToast = shown;
    emit showCopiedToastChanged();
}

void MediaDetailModel::setSaveMessage(const std::optional<QString> &message)
{
    if (m_saveMessage == message)
        return;
    m_saveMessage = message;
    emit saveMessageChanged();
}

} // namespace halvern
