#pragma once

#include "ui/SharedImageItem.h"

#include <QtQml/qqmlregistration.h>

namespace halvern {

// The app's activity spinner: one image node, its ring rendered once per colour and size for the
// whole app, turned in twelve steps a second by one timer that all running spinners share. A
// spinner that animates itself every frame would have the window drawn as often as it can be
// (hundreds of frames a second with the software renderer) for as long as it shows.
class Spinner : public SharedImageItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
public:
    explicit Spinner(QQuickItem *parent = nullptr);
    ~Spinner() override;

    bool running() const { return m_running; }
    void setRunning(bool running);

    // How many steps make one turn.
    static constexpr int steps = 12;
    int step() const { return m_step; }

signals:
    void runningChanged();

protected:
    // A spinner that is not running shows nothing, as an idle activity indicator does.
    QString pictureKey() const override { return m_running ? QStringLiteral("ring") : QString(); }
    void paintPicture(QPainter &painter, const QSize &pixels) const override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    friend class SpinnerClock;
    void advance();
    void updateTurning();

    bool m_running = true;
    int m_step = 0;
    bool m_turning = false;
};

} // namespace halvern
