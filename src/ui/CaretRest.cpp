#include "ui/CaretRest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace halvern {

CaretRest &CaretRest::shared()
{
    static CaretRest *caret = new CaretRest(defaultRest);
    return *caret;
}

CaretRest::CaretRest(std::chrono::milliseconds rest, QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(rest);
    connect(&m_timer, &QTimer::timeout, this, &CaretRest::rest);
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    m_timer.start();
}

CaretRest::~CaretRest()
{
    if (m_resting)
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

bool CaretRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::FocusIn:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretRest::wake()
{
    // Text controls follow the flash time as it changes: the cursor blinks again at once.
    if (m_resting) {
        m_resting = false;
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
    }
    m_timer.start();
}

void CaretRest::rest()
{
    QStyleHints *hints = QGuiApplication::styleHints();
    if (m_resting || hints->cursorFlashTime() <= 0)
        return;
    m_flashTime = hints->cursorFlashTime();
    m_resting = true;
    // A flash time of zero is a cursor that is always shown.
    hints->setCursorFlashTime(0);
}

} // namespace halvern
