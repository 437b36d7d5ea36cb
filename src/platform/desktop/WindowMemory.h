#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace halvern {

class UserDefaults;

// What a desktop program keeps of one of its windows between launches: the frame it had, whether
// it was maximized, and the item (a conversation) it showed, kept per data space. Stored in the
// preferences under "window.<name>." keys.
class WindowMemory {
public:
    struct Frame {
        QRect geometry;
        bool maximized = false;
    };

    WindowMemory(UserDefaults &defaults, QString windowName);

    std::optional<Frame> frame() const;
    void saveFrame(const Frame &frame);

    // Empty when none was kept for that space.
    QString openItem(const QString &spaceID) const;
    void saveOpenItem(const QString &spaceID, const QString &itemID);

    // `frame` made to lie wholly inside `available`: no larger than it, moved in from any edge
    // it crossed. An empty `available` leaves the frame as it is.
    static QRect fitted(const QRect &frame, const QRect &available);

private:
    QString key(const char *suffix) const;

    UserDefaults &m_defaults;
    QString m_name;
};

} // namespace halvern
