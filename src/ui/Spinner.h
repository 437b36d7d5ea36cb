#pragma once

#include "ui/SharedImageItem.h"

#include <QtQml/qqmlregistration.h>

namespace halvern {

// A light activity spinner for tiles that come and go by the dozen while a grid scrolls: one
// image node, its ring rendered once per colour and size for the whole app, turned in steps by
// one timer that all running spinners share.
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
    QString pictureKey() const override { return QStringLiteral("ring"); }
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
