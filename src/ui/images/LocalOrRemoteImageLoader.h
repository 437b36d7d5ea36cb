#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

namespace halvern {

// What one stored picture location shows, worked out off the main thread: a local file decoded
// bounded to `maxPixel` through the shared thumbnail cache (and, when asked, an animated GIF to
// play), or a remote address fetched and decoded bounded to `maxPixel` without entering the
// cache, or the unavailable look.
class LocalOrRemoteImageLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY keyChanged)
    Q_PROPERTY(double maxPixel READ maxPixel WRITE setMaxPixel NOTIFY keyChanged)
    Q_PROPERTY(bool animatesGIF READ animatesGIF WRITE setAnimatesGIF NOTIFY animatesGIFChanged)
    // "loading", "picture", "animated", "remoteLoading", "remote" or "unavailable".
    Q_PROPERTY(QString look READ look NOTIFY lookChanged)
    // The decoded local thumbnail or remote picture; set once.
    Q_PROPERTY(QImage image READ image NOTIFY lookChanged)
    // The local GIF found to be animated; set once.
    Q_PROPERTY(QUrl animatedGIFURL READ animatedGIFURL NOTIFY lookChanged)

public:
    explicit LocalOrRemoteImageLoader(QObject *parent = nullptr);
    ~LocalOrRemoteImageLoader() override;

    QString location() const { return m_location; }
    void setLocation(const QString &location);
    double maxPixel() const { return m_maxPixel; }
    void setMaxPixel(double maxPixel);
    bool animatesGIF() const { return m_animatesGIF; }
    void setAnimatesGIF(bool on);
    QString look() const;
    QImage image() const { return m_image; }
    QUrl animatedGIFURL() const { return m_animatedGIFURL; }

    // The largest remote body read; a longer one is abandoned as unavailable.
    static constexpr qint64 maxRemoteBytes = 64LL * 1024 * 1024;

signals:
    void keyChanged();
    void animatesGIFChanged();
    void lookChanged();

private:
    void scheduleLoad();
    void load();
    void loadRemote(const QUrl &url);
    void detectAnimation(const QUrl &fileUrl);
    bool isRemoteAddress() const;

    QString m_location;
    double m_maxPixel = 600;
    bool m_animatesGIF = false;
    QImage m_image;
    QUrl m_animatedGIFURL;
    bool m_remoteFailed = false;
    bool m_loadScheduled = false;
    bool m_detecting = false;
    QPointer<QNetworkReply> m_reply;
};

} // namespace halvern
