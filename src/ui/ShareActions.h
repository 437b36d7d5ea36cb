#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// What "Share" offers for one media location on the Linux desktop, where there is no share
// sheet: a local file is copied to the clipboard (its URL, and a picture's image too), opened
// with its default application or shown in the file manager; a remote address is copied as a
// link or opened in the browser.
class ShareActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool isLocal READ isLocal NOTIFY urlChanged)
    Q_PROPERTY(bool isRemote READ isRemote NOTIFY urlChanged)
    // Whether the clipboard also gets the picture itself.
    Q_PROPERTY(bool isImage READ isImage WRITE setImage NOTIFY urlChanged)

public:
    explicit ShareActions(QObject *parent = nullptr) : QObject(parent) {}

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    bool isLocal() const { return m_url.isLocalFile(); }
    bool isRemote() const;
    bool isImage() const { return m_isImage; }
    void setImage(bool image);

    // The file's URL (and for a picture the decoded image, read off the main thread).
    Q_INVOKABLE void copyFile();
    Q_INVOKABLE bool openWithDefault();
    Q_INVOKABLE bool showInFileManager();
    Q_INVOKABLE void copyLink();
    Q_INVOKABLE bool openInBrowser();

signals:
    void urlChanged();
    // The clipboard holds what copyFile() or copyLink() put there.
    void copied();

private:
    QUrl m_url;
    bool m_isImage = false;
};

} // namespace halvern
