#pragma once

#include "platform/desktop/WindowMemory.h"

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QQmlParserStatus>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>


namespace halvern {

// Gives a window the frame it had when the program last ran (its size, place and maximized
// state), fitted onto the screen's available area; a window seen for the first time opens at
// its own size, made smaller when the screen has less room. Every later move or resize is kept.
class WindowFrameKeeper : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The available area of the window's screen less the desktop's frame around the window: the
    // most the window's content may take.
    Q_PROPERTY(QSize availableSize READ availableSize NOTIFY availableSizeChanged)

public:
    explicit WindowFrameKeeper(QObject *parent = nullptr);
    ~WindowFrameKeeper() override;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QSize availableSize() const;

    void classBegin() override {}
    void componentComplete() override;

    // Writes the current frame now (also done on its own shortly after each change and at quit).
    Q_INVOKABLE void save();

signals:
    void windowChanged();
    void nameChanged();
    void availableSizeChanged();

private:
    void restore();
    void followScreen(QScreen *screen);
    void fitShownFrame();
    void noteChange();

    QPointer<QWindow> m_window;
    QPointer<QScreen> m_screen;
    QString m_name = QStringLiteral("main");
    QTimer m_saveTimer;
    bool m_complete = false;
    bool m_restored = false;
    bool m_fittedShown = false;
    bool m_shown = false;
    QMargins m_margins;
};

} // namespace halvern
