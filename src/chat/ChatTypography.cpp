/*
 * Turns a font family and a size in logical pixels into a QFont, and holds the current choice for
 * QML. Sizes read from the preferences are clamped, while those set on the source object are taken
 * as given. Its setters all go through setValue(), which signals only a real change.
 */
#include "chat/ChatTypography.h"

#include "platform/defaults/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace halvern {

namespace {
const QString kFamilyKey = QStringLiteral("chat.fontFamily");
const QString kSizeKey = QStringLiteral("chat.fontSize");
} // namespace

QFont ChatTypography::font(double size, QFont::Weight weight) const
{
    QFont f = QGuiApplication::font();
    if (!family.isEmpty())
        f.setFamilies({family});
    setFontSize(f, size);
    f.setWeight(weight);
    return f;
}

void ChatTypography::setFontSize(QFont &font, double size)
{
    // Whole sizes go in as pixels. Qt takes no pixel size below 1, so 0.4 and -3 both become 1.
    if (size == std::trunc(size) || size < 1) {
        font.setPixelSize(std::max(1, int(size)));
        return;
    }
    // A fractional size (a stored 14.6) is kept: pixel sizes are whole, so it goes in as points
    // at the screen's logical resolution, which Qt Quick turns back into the same pixels.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 dpi, 14.6 pixels become 14.6 * 72 / 96 = 10.95 points.
    font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : 96.0));
}

double ChatTypography::clampedBodySize(double size)
{
    // std::clamp would let NaN through, as it compares false with both bounds. Infinity gives the
    // default too, not the maximum.
    if (!std::isfinite(size))
        return kDefaultBodySize;
    return std::clamp(size, kMinBodySize, kMaxBodySize);
}

ChatTypography ChatTypography::fromDefaults(const UserDefaults &defaults)
{
    ChatTypography t;
    t.family = defaults.stringOr(kFamilyKey, QString());
    t.bodySize = clampedBodySize(defaults.numberOr(kSizeKey, kDefaultBodySize));
    return t;
}

ChatTypographySource::ChatTypographySource(QObject *parent) : QObject(parent) {}

void ChatTypographySource::setValue(const ChatTypography &value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit changed();
}

void ChatTypographySource::setFamily(const QString &family)
{
    ChatTypography v = m_value;
    v.family = family;
    setValue(v);
}

void ChatTypographySource::setBodySize(qreal size)
{
    ChatTypography v = m_value;
    v.bodySize = size;
    setValue(v);
}

void ChatTypographySource::setFollowsPreferences(bool follows)
{
    if (follows == m_follows)
        return;
    m_follows = follows;
    // Turning this off only drops the connection; the values last read stay. Turning it on reads
    // the preferences at once, since the signal reports later changes only.
    disconnect(m_preferences);
    if (follows) {
        UserDefaults &defaults = UserDefaults::standard();
        setValue(ChatTypography::fromDefaults(defaults));
        m_preferences = connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kFamilyKey || key == kSizeKey)
                setValue(ChatTypography::fromDefaults(UserDefaults::standard()));
        });
    }
    emit followsPreferencesChanged();
}

QFont ChatTypographySource::font(qreal size, int weight) const
{
    return m_value.font(size, QFont::Weight(weight));
}

} // namespace halvern
