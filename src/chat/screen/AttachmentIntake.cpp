/*
 * Picks usable items out of a drop or paste and passes them to the view one at a time. Both entry
 * points, drop and pasteKey, end in handleItems, whose result tells the caller whether the event
 * was consumed. The pickers are static and need no view, so they work on plain input alone.
 */
#include "AttachmentIntake.h"

#include "ChatView.h"
#include "model/records/ConversationRecord.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace halvern {

void AttachmentIntake::setView(ChatView *view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged();
}

QList<IntakeItem> AttachmentIntake::dropItems(const QList<QUrl> &urls, const QByteArray &image)
{
    QList<IntakeItem> items;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            items.append(IntakeItem(url, {}));
    }
    // Local files win over image bytes: a file with an image gives one file item, a web link with
    // an image gives one image item.
    if (items.isEmpty() && !image.isEmpty())
        items.append(IntakeItem({}, image));
    return items;
}

QList<IntakeItem> AttachmentIntake::pasteItems(const QMimeData *mime)
{
    if (!mime)
        return {};
    QList<IntakeItem> items = dropItems(mime->urls(), {});
    if (!items.isEmpty())
        return items;
    for (const QString &format : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
        const QByteArray data = mime->data(format);
        if (!data.isEmpty())
            return {IntakeItem({}, data)};
    }
    return {};
}

bool AttachmentIntake::handleItems(const QList<IntakeItem> &items)
{
    if (!m_view || m_view->isSelectingMessages())
        return false;
    bool accepted = false;
    for (const IntakeItem &item : items) {
        if (item.url.isLocalFile()) {
            m_view->handleDroppedURL(item.url);
            accepted = true;
        } else if (!item.image.isEmpty()) {
            m_view->handleDroppedImageData(item.image);
            accepted = true;
        }
    }
    return accepted;
}

bool AttachmentIntake::drop(const QList<QUrl> &urls, const QByteArray &image)
{
    return handleItems(dropItems(urls, image));
}

bool AttachmentIntake::pasteKey(int key, int modifiers, bool composerFocused)
{
    // Masking the keypad flag keeps Ctrl+V matching when it is set, while Ctrl+Shift+V still fails
    // the exact comparison.
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    if (!composerFocused || key != Qt::Key_V || mods != Qt::ControlModifier)
        return false;
    // Tested ahead of handleItems' own check so that a refused paste never reads the clipboard.
    if (!m_view || m_view->isSelectingMessages())
        return false;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return handleItems(pasteItems(clipboard ? clipboard->mimeData() : nullptr));
}

} // namespace halvern
