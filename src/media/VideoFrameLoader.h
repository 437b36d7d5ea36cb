#pragma once

#include "ui/BoundedCache.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Stills of stored videos by their raw location, for the life of the process: at most 150.
using VideoFrameCache = BoundedCache<QString, QImage>;
VideoFrameCache &videoFrameCache();

// The still of one stored video for a tile: from the frame cache at once when it is there,
// otherwise taken off the main thread and cached. Moves from "loading" to "frame" or "failed"
// at most once per location; a location that resolves to nothing stays "loading".
class VideoFrameLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(QString look READ look NOTIFY lookChanged)
    Q_PROPERTY(QImage frame READ frame NOTIFY lookChanged)

public:
    explicit VideoFrameLoader(QObject *parent = nullptr);

    QString location() const { return m_location; }
    void setLocation(const QString &location);
    QString look() const;
    QImage frame() const { return m_frame; }

    // How many videos were opened so far (for tests of the cache).
    static int probeCount();

signals:
    void locationChanged();
    void lookChanged();

private:
    void load();

    QString m_location;
    QImage m_frame;
    bool m_failed = false;
    int m_generation = 0;
};

} // namespace halvern
