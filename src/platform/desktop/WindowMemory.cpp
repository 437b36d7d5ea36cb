/*
 * Keeps a window's frame, maximized state and open item in UserDefaults, and fits a frame to an
 * available area. Reading treats the stored frame as untrusted and gives all of it or nothing;
 * saving compares first and writes only what changed. fitted() is separate: frame() returns the
 * rectangle as stored, so the caller applies it.
 */
#include "platform/desktop/WindowMemory.h"

#include "platform/defaults/UserDefaults.h"

#include <algorithm>

namespace halvern {

WindowMemory::WindowMemory(UserDefaults &defaults, QString windowName)
    : m_defaults(defaults), m_name(std::move(windowName))
{
}

QString WindowMemory::key(const char *suffix) const
{
    // For a window named "main", the suffix "frame" gives "window.main.frame".
    return QStringLiteral("window.") + m_name + u'.' + QLatin1String(suffix);
}

std::optional<WindowMemory::Frame> WindowMemory::frame() const
{
    const std::optional<nlohmann::json> stored = m_defaults.dictionary(key("frame"));
    if (!stored)
        return std::nullopt;
    // Read as 64 bits so that the range is checked before narrowing to int.
    const auto number = [&](const char *name) -> std::optional<int> {
        const auto found = stored->find(name);
        if (found == stored->end() || !found->is_number_integer())
            return std::nullopt;
        const auto value = found->get<qint64>();
        // Far outside any desktop: a damaged entry, not a frame.
        if (value < -100000 || value > 100000)
            return std::nullopt;
        return int(value);
    };
    const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
    // One bad number rejects the whole frame. Negative x and y are accepted, since a screen may
    // lie left of or above the primary one.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return Frame{QRect(*x, *y, *width, *height), m_defaults.boolOr(key("maximized"), false)};
}

void WindowMemory::saveFrame(const Frame &frame)
{
    const QRect &g = frame.geometry;
    const nlohmann::json value{{"x", g.x()}, {"y", g.y()}, {"width", g.width()}, {"height", g.height()}};
    // A missing entry compares unequal, so the first save writes.
    if (m_defaults.dictionary(key("frame")) != value)
        m_defaults.setDictionary(key("frame"), value);
    if (m_defaults.boolean(key("maximized")) != frame.maximized)
        m_defaults.setBool(key("maximized"), frame.maximized);
}

QString WindowMemory::openItem(const QString &spaceID) const
{
    return m_defaults.stringOr(UserDefaults::spaceKey(key("openItem"), spaceID), {});
}

void WindowMemory::saveOpenItem(const QString &spaceID, const QString &itemID)
{
    const QString stored = UserDefaults::spaceKey(key("openItem"), spaceID);
    if (m_defaults.string(stored) != itemID)
        m_defaults.setString(stored, itemID);
}

QRect WindowMemory::fitted(const QRect &frame, const QRect &available)
{
    if (available.isEmpty())
        return frame;
    // Shrinking comes first: std::clamp needs an upper bound no lower than the left or top edge.
    QRect out(frame.topLeft(), QSize(std::min(frame.width(), available.width()), std::min(frame.height(), available.height())));
    // QRect::right() is left + width - 1, hence the + 1. With 0 to 1919 available, a frame 800
    // wide at 1800 moves to 1120.
    out.moveLeft(std::clamp(out.left(), available.left(), available.right() - out.width() + 1));
    out.moveTop(std::clamp(out.top(), available.top(), available.bottom() - out.height() + 1));
    return out;
}

} // namespace halvern
