#include "chat/markdown/CodeColouring.h"

#include "chat/markdown/CodePieces.h"

#include <QCoreApplication>

namespace halvern {

CodeColouring &CodeColouring::instance()
{
    // Parented to the application, so its timer goes while the event loop still exists; made
    // again if an application after it asks.
    static QPointer<CodeColouring> queue;
    if (!queue)
        queue = new CodeColouring(QCoreApplication::instance());
    return *queue;
}

CodeColouring::CodeColouring(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kStepGapMs);
    connect(&m_timer, &QTimer::timeout, this, &CodeColouring::step);
}

void CodeColouring::request(CodePieces *pieces)
{
    if (!isQueued(pieces))
        m_queue.append(pieces);
    if (!m_timer.isActive())
        m_timer.start();
}

bool CodeColouring::isQueued(const CodePieces *pieces) const
{
    for (const QPointer<CodePieces> &queued : m_queue)
        if (queued == pieces)
            return true;
    return false;
}

void CodeColouring::step()
{
    while (!m_queue.isEmpty() && !m_queue.constFirst())
        m_queue.removeFirst();
    if (m_queue.isEmpty())
        return;
    // Taken off first: a block its step changes again asks for its place anew.
    const QPointer<CodePieces> head = m_queue.takeFirst();
    if (!head->colourSome(kPiecesPerStep) && !isQueued(head))
        m_queue.prepend(head);
    if (!m_queue.isEmpty())
        m_timer.start();
}

} // namespace halvern
