#pragma once

#include "model/records/GeneratedMediaRecord.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// What the tile of one generated-media record shows, following the record's changes: the
// content by status (progress, failure, video still or picture), the badge, and the progress text.
class MediaThumbnailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A GeneratedMediaRecord; any other object counts as none.
    Q_PROPERTY(QObject *record READ recordObject WRITE setRecordObject NOTIFY changed)
    // "progress", "failure", "video" or "image".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    // "video", "gif" or "none".
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString location READ location NOTIFY changed)

public:
    explicit MediaThumbnailModel(QObject *parent = nullptr);

    GeneratedMediaRecord *record() const { return m_record; }
    void setRecord(GeneratedMediaRecord *record);
    QObject *recordObject() const { return m_record; }
    void setRecordObject(QObject *record) { setRecord(qobject_cast<GeneratedMediaRecord *>(record)); }
    QString content() const;
    QString badge() const;
    QString progressText() const;
    QString location() const { return m_record ? m_record->location() : QString(); }

    static QString contentFor(GeneratedMediaRecord::GenerationStatus status, bool isVideo);
    static QString badgeFor(GeneratedMediaRecord::GenerationStatus status, bool isVideo, const QString &location);

signals:
    void changed();

private:
    QPointer<GeneratedMediaRecord> m_record;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace halvern
