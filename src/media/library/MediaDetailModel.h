#pragma once

#include "model/records/GeneratedMediaRecord.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class Sleeper;

// The detail screen of one generated image or video: which preview shows, the status box's
// lines, the fact rows, copying and reusing the prompt, saving, and the video's shown aspect.
// It follows the record, so a job that completes or fails shows without reopening. It never
// changes the record. Main thread only.
class MediaDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *item READ itemObject WRITE setItemObject NOTIFY itemChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY itemChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY itemChanged)
    Q_PROPERTY(QString providerName READ providerName NOTIFY itemChanged)
    Q_PROPERTY(QString modelID READ modelID NOTIFY itemChanged)
    Q_PROPERTY(QString location READ location NOTIFY itemChanged)
    Q_PROPERTY(QString createdText READ createdText NOTIFY itemChanged)
    // "generating", "succeeded" or "failed".
    Q_PROPERTY(QString status READ status NOTIFY itemChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY itemChanged)
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY itemChanged)
    // "status", "image", "video" or "none".
    Q_PROPERTY(QString preview READ preview NOTIFY itemChanged)
    Q_PROPERTY(bool hasMediaURL READ hasMediaURL NOTIFY itemChanged)
    Q_PROPERTY(QUrl mediaURL READ mediaURLValue NOTIFY itemChanged)
    Q_PROPERTY(bool isSavingToPhotos READ isSavingToPhotos NOTIFY savingChanged)
    Q_PROPERTY(QVariant saveMessage READ saveMessageValue NOTIFY saveMessageChanged)
    Q_PROPERTY(bool showCopiedToast READ showCopiedToast NOTIFY showCopiedToastChanged)
    // Width ÷ height of the video as shown; 16:9 until measured or when it cannot be.
    Q_PROPERTY(double videoAspect READ videoAspect NOTIFY videoAspectChanged)

public:
    static constexpr double defaultVideoAspect = 16.0 / 9.0;
    static constexpr int toastMilliseconds = 1500;

    explicit MediaDetailModel(QObject *parent = nullptr);

    GeneratedMediaRecord *item() const { return m_item; }
    void setItem(GeneratedMediaRecord *item);
    QObject *itemObject() const { return m_item; }
    void setItemObject(QObject *item) { setItem(qobject_cast<GeneratedMediaRecord *>(item)); }

    QString title() const;
    bool isVideo() const { return m_item && m_item->isVideo(); }
    QString prompt() const { return m_item ? m_item->prompt() : QString(); }
    QString providerName() const { return m_item ? m_item->providerName() : QString(); }
    QString modelID() const { return m_item ? m_item->modelID() : QString(); }
    QString location() const { return m_item ? m_item->location() : QString(); }
    QString createdText() const;
    QString status() const;
    QString statusText() const;
    QString detailLine() const;
    QString preview() const;
    // Only for a succeeded record with a location that resolves.
    std::optional<QUrl> mediaURL() const;
    bool hasMediaURL() const { return mediaURL().has_value(); }
    bool isSavingToPhotos() const { return m_isSavingToPhotos; }
    std::optional<QString> saveMessage() const { return m_saveMessage; }
    bool showCopiedToast() const { return m_showCopiedToast; }
    double videoAspect() const { return m_videoAspect.value_or(defaultVideoAspect); }
    std::optional<double> measuredVideoAspect() const { return m_videoAspect; }

    // Where the toast waits; the real clock unless a test sets another.
    void setSleeper(Sleeper *sleeper) { m_sleeper = sleeper; }

    // Puts the prompt on the clipboard and shows the toast for 1.5 s from this copy.
    Q_INVOKABLE void copyPrompt();
    // Hands the prompt to the studio of the item's kind, brings that studio forward and asks
    // the sheet to close.
    Q_INVOKABLE void reusePrompt();
    Q_INVOKABLE void saveToPhotos();
    Q_INVOKABLE void dismissSaveMessage();
    // Measures the video's shown aspect off the main thread once per opening (again after a
    // measurement that gave none).
    Q_INVOKABLE void prepareVideo();

    // Width ÷ height of the first video track turned by its rotation; none without a video
    // track, with a zero side or when the file cannot be read. Any thread; blocks.
    static std::optional<double> videoAspectRatio(const QUrl &url);

signals:
    void itemChanged();
    void savingChanged();
    void saveMessageChanged();
    void showCopiedToastChanged();
    void videoAspectChanged();
    // The sheet is to close.
    void dismissRequested();

private:
    void setShowCopiedToast(bool shown);
    void setSaveMessage(const std::optional<QString> &message);
    QVariant saveMessageValue() const { return m_saveMessage ? QVariant(*m_saveMessage) : QVariant(); }
    QUrl mediaURLValue() const { return mediaURL().value_or(QUrl()); }

    QPointer<GeneratedMediaRecord> m_item;
    QList<QMetaObject::Connection> m_connections;
    Sleeper *m_sleeper;
    bool m_isSavingToPhotos = false;
    std::optional<QString> m_saveMessage;
    bool m_showCopiedToast = false;
    std::optional<double> m_videoAspect;
    bool m_measuring = false;
};

} // namespace halvern
