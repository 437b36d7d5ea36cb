#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QMimeData;

namespace halvern {

class ChatView;

// One item of a drop or a paste: a file URL or the bytes of an image (exactly one is set).
struct IntakeItem {
    IntakeItem(QUrl url, QByteArray image) : url(std::move(url)), image(std::move(image)) {}
    QUrl url;
    QByteArray image;
};

// How files and images reach the composer's waiting attachments from a drop on the screen or
// from Ctrl+V in the composer: the items are picked from what was dropped or pasted and handed
// to the screen's import, which checks types and sizes. Main thread only.
class AttachmentIntake : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)

public:
    using QObject::QObject;

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);

    // The items of a drop: every file URL in order, or else the first image. Other URLs
    // (web links) are skipped.
    static QList<IntakeItem> dropItems(const QList<QUrl> &urls, const QByteArray &image);
    // The items of a paste: file URLs, else PNG data, else TIFF data.
    static QList<IntakeItem> pasteItems(const QMimeData *mime);

    // Hands each item to the screen's import. Refused in selection mode; returns whether at
    // least one item was taken.
    bool handleItems(const QList<IntakeItem> &items);

    // A drop on the screen: its URLs, and the bytes of its image when it carries one.
    Q_INVOKABLE bool drop(const QList<QUrl> &urls, const QByteArray &image);
    // A key pressed in the composer. Ctrl+V (Ctrl the only modifier) with files or an image on
    // the clipboard imports them and returns true, so the key is swallowed; anything else,
    // including a paste of plain text, returns false and the text field pastes as usual.
    Q_INVOKABLE bool pasteKey(int key, int modifiers, bool composerFocused);

signals:
    void viewChanged();

private:
    QPointer<ChatView> m_view;
};

} // namespace halvern
