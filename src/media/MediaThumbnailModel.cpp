/*
 * Turns one record's status, kind, location and detail into the strings a tile shows. Nothing
 * derived is stored: the getters compute from the current record at each call, and its change
 * signals are relayed as the single changed(). Without a record the tile looks like a running job:
 * "progress", no badge and the localized text.
 */
#include "MediaThumbnailModel.h"

#include "platform/i18n/Localization.h"

namespace halvern {

MediaThumbnailModel::MediaThumbnailModel(QObject *parent) : QObject(parent) {}

void MediaThumbnailModel::setRecord(GeneratedMediaRecord *record)
{
    if (record == m_record)
        return;
    // Without this the previous record would go on emitting changed() through this model.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_record = record;
    if (record) {
        using R = GeneratedMediaRecord;
        // These four signals cover every record value the getters read; a getter that reads
        // another value needs its signal here.
        for (auto signal : {&R::generationStatusChanged, &R::isVideoChanged, &R::locationChanged, &R::statusDetailChanged})
            m_connections << connect(record, signal, this, &MediaThumbnailModel::changed);
    }
    // Emitted after the swap, so bindings re-read from the new record.
    emit changed();
}

QString MediaThumbnailModel::contentFor(GeneratedMediaRecord::GenerationStatus status, bool isVideo)
{
    switch (status) {
    case GeneratedMediaRecord::GenerationStatus::generating:
        return QStringLiteral("progress");
    case GeneratedMediaRecord::GenerationStatus::failed:
        return QStringLiteral("failure");
    case GeneratedMediaRecord::GenerationStatus::succeeded:
        break;
    }
    return isVideo ? QStringLiteral("video") : QStringLiteral("image");
}

QString MediaThumbnailModel::badgeFor(GeneratedMediaRecord::GenerationStatus status, bool isVideo,
                                      const QString &location)
{
    // A running or failed job gets no badge, even for a video.
    if (status != GeneratedMediaRecord::GenerationStatus::succeeded)
        return QStringLiteral("none");
    if (isVideo)
        return QStringLiteral("video");
    // Only the ending counts, in either case: "a.GIF" gives "gif", "a.gif.png" gives "none".
    return location.toLower().endsWith(QLatin1String(".gif")) ? QStringLiteral("gif") : QStringLiteral("none");
}

QString MediaThumbnailModel::content() const
{
    return m_record ? contentFor(m_record->generationStatus(), m_record->isVideo()) : QStringLiteral("progress");
}

QString MediaThumbnailModel::badge() const
{
    return m_record ? badgeFor(m_record->generationStatus(), m_record->isVideo(), m_record->location())
                    : QStringLiteral("none");
}

QString MediaThumbnailModel::progressText() const
{
    // An empty detail is still the job's own text; only a missing one falls back.
    if (m_record)
        if (const std::optional<QString> detail = m_record->statusDetail())
            return *detail;
    return localized(QStringLiteral("image.generating"));
}

} // namespace halvern
