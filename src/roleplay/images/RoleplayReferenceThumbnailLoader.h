#pragma once

#include "ui/BoundedCache.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace halvern {

class AccountSession;

// The downloaded bytes of reference images, kept so a reopened character editor does not fetch
// them again. Small on purpose: beyond 12 entries the next download empties it first. Main thread.
class ReferenceDataCache {
public:
    static constexpr qsizetype emptyingCount = 12;
    std::optional<QByteArray> find(const QString &referenceID) const;
    void store(const QString &referenceID, const QByteArray &bytes);
    qsizetype count() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

private:
    QHash<QString, QByteArray> m_entries;
};

// Decoded reference tiles shared by every tile: at most 120, oldest out first. Thread-safe.
using ReferenceImageCache = BoundedCache<QString, QImage>;

// The picture of the reference tile (RoleplayReferenceThumbnail.qml): one reference image of a
// character, fetched through the account's authorized request and decoded off the main thread at
// three times the tile's size. A failed fetch or undecodable bytes leave the tile waiting (no
// image), without a report. Reloads when the reference id changes; the previous picture stays
// until the new one arrives. Made in QML, it loads once all its properties are set. Main thread.
class RoleplayReferenceThumbnailLoader : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roleID READ roleID WRITE setRoleID NOTIFY roleIDChanged)
    Q_PROPERTY(QString referenceID READ referenceID WRITE setReferenceID NOTIFY referenceIDChanged)
    // Side of the square tile in points; the character editor uses 76.
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    explicit RoleplayReferenceThumbnailLoader(QObject *parent = nullptr);
    RoleplayReferenceThumbnailLoader(AccountSession &account, QObject *parent = nullptr);

    QString roleID() const { return m_roleID; }
    void setRoleID(const QString &roleID);
    QString referenceID() const { return m_referenceID; }
    void setReferenceID(const QString &referenceID);
    double size() const { return m_size; }
    void setSize(double size);
    QImage image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }

    void classBegin() override { m_ready = false; }
    void componentComplete() override;

    static ReferenceImageCache &imageCache();
    static ReferenceDataCache &dataCache();

    // The bytes of one reference image: from the data cache, else from the service (then kept).
    // Throws the request's errors.
    static QCoro::Task<QByteArray> loadImageData(AccountSession &account, QString roleID, QString referenceID);
    // The request the authorized wrapper runs with its token: GET
    // "roles/<role>/references/<reference>/image", each id as one path segment.
    static std::function<QCoro::Task<QByteArray>(QString)> fetchImage(QString roleID, QString referenceID);

signals:
    void roleIDChanged();
    void referenceIDChanged();
    void sizeChanged();
    void imageChanged();
    // A load ended, with or without a picture (for tests and views that wait).
    void loadFinished();

private:
    void reload();
    QCoro::Task<> load(int serial, QString roleID, QString referenceID, int pixels);
    void setImage(const QImage &image);

    AccountSession &m_account;
    QString m_roleID;
    QString m_referenceID;
    double m_size = 76;
    QImage m_image;
    int m_serial = 0;
    bool m_ready = true;
};

} // namespace halvern
