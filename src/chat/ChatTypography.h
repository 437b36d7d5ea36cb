#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class UserDefaults;

// The chat font: a family (empty for the system font) and the body size in points, from which
// headings, captions and code sizes are derived.
struct ChatTypography {
    static constexpr double kDefaultBodySize = 14;
    static constexpr double kMinBodySize = 12;
    static constexpr double kMaxBodySize = 20;

    QString family;
    double bodySize = kDefaultBodySize;

    bool operator==(const ChatTypography &) const = default;

    // The family at `size` and `weight`, or the system font when the family is empty. Sizes are
    // logical pixels, the unit every length of the chat views is given in.
    QFont font(double size, QFont::Weight weight) const;
    // Gives `font` the size in logical pixels, a fractional one included.
    static void setFontSize(QFont &font, double size);

    static double clampedBodySize(double size);
    // "chat.fontFamily" and "chat.fontSize" (clamped into 12…20).
    static ChatTypography fromDefaults(const UserDefaults &defaults);
};

// The chat typography for QML. It starts at the defaults (system font, 14); with
// followsPreferences it reads the preferences and follows their changes.
class ChatTypographySource : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatTypography)
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY changed)
    Q_PROPERTY(qreal bodySize READ bodySize WRITE setBodySize NOTIFY changed)
    Q_PROPERTY(bool followsPreferences READ followsPreferences WRITE setFollowsPreferences NOTIFY followsPreferencesChanged)
public:
    explicit ChatTypographySource(QObject *parent = nullptr);

    ChatTypography value() const { return m_value; }
    void setValue(const ChatTypography &value);

    QString family() const { return m_value.family; }
    void setFamily(const QString &family);
    qreal bodySize() const { return m_value.bodySize; }
    void setBodySize(qreal size);
    bool followsPreferences() const { return m_follows; }
    void setFollowsPreferences(bool follows);

    Q_INVOKABLE QFont font(qreal size, int weight) const;

signals:
    void changed();
    void followsPreferencesChanged();

private:
    ChatTypography m_value;
    bool m_follows = false;
    QMetaObject::Connection m_preferences;
};

} // namespace halvern
