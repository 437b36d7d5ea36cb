#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// What an account avatar shows: the picture decoded from `imageData` off the main thread as
// a thumbnail no larger than max(96, 3 × size) pixels, or the initial of `name` (empty for
// the person symbol). Undecodable or oversized bytes leave no picture, so the initial shows.
// The same bytes again decode nothing; a newer decode wins over an older one still running.
class AvatarPicture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QByteArray imageData READ imageData WRITE setImageData NOTIFY imageDataChanged)
    Q_PROPERTY(bool hasImageData READ hasImageData WRITE setHasImageData NOTIFY imageDataChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY imageChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY nameChanged)

public:
    explicit AvatarPicture(QObject *parent = nullptr);

    // The largest thumbnail side for an avatar of `size` points.
    static int maxPixelSize(double size);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QByteArray imageData() const { return m_imageData; }
    void setImageData(const QByteArray &data);
    // Empty bytes stand for absent data only while this is false (the store's "no picture").
    bool hasImageData() const { return m_hasImageData; }
    void setHasImageData(bool has);
    double size() const { return m_size; }
    void setSize(double size);
    QImage image() const { return m_image; }
    bool hasPicture() const { return !m_image.isNull(); }
    QString initial() const;
    // How many decodes this avatar started; tests check that the same bytes decode once.
    int decodeCount() const { return m_decodes; }

signals:
    void nameChanged();
    void imageDataChanged();
    void sizeChanged();
    void imageChanged();

private:
    void decodeIfChanged();
    void setImage(const QImage &image);

    QString m_name;
    QByteArray m_imageData;
    bool m_hasImageData = false;
    double m_size = 30;
    QImage m_image;
    // The bytes and bound of the last decode started (or of the absence cleared).
    std::optional<QByteArray> m_decodedData;
    int m_decodedBound = 0;
    int m_serial = 0;
    int m_decodes = 0;
    bool m_pending = false;
};

} // namespace halvern
