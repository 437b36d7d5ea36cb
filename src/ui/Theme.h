#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace halvern {

// Brand colours and the light or dark appearance, for every screen. The appearance follows the
// desktop palette: dark when the window colour is dark.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor brandHeroStart READ brandHeroStart CONSTANT)
    Q_PROPERTY(QColor brandHeroEnd READ brandHeroEnd CONSTANT)
    Q_PROPERTY(QColor brandGold READ brandGold CONSTANT)
    Q_PROPERTY(QColor brandEmber READ brandEmber CONSTANT)
    Q_PROPERTY(QColor text READ text NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor background READ background NOTIFY appearanceChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY appearanceChanged)
    // The affection colours of the story, character and portrait views (ui/AffectionTints.h).
    Q_PROPERTY(QColor affectionTint READ affectionTint CONSTANT)
    Q_PROPERTY(QColor affectionNegativeTint READ affectionNegativeTint CONSTANT)
public:
    static Theme *create(QQmlEngine *, QJSEngine *);
    static Theme &shared();

    bool dark() const { return m_dark; }
    // Named brand colours ("BrandHeroStart", "BrandHeroEnd", "BrandGold", "BrandEmber").
    static QColor brandColor(const QString &name);
    QColor brandHeroStart() const { return brandColor(QStringLiteral("BrandHeroStart")); }
    QColor brandHeroEnd() const { return brandColor(QStringLiteral("BrandHeroEnd")); }
    QColor brandGold() const { return brandColor(QStringLiteral("BrandGold")); }
    QColor brandEmber() const { return brandColor(QStringLiteral("BrandEmber")); }

    QColor text() const;
    QColor secondaryText() const;
    QColor tertiaryText() const;
    QColor background() const;
    QColor surface() const;
    QColor separator() const;
    QColor accent() const;
    QColor destructive() const;
    QColor affectionTint() const;
    QColor affectionNegativeTint() const;

    // For tests and for a future appearance setting.
    void setDark(bool dark);

signals:
    void appearanceChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Theme();
    void followPalette();
    bool m_dark = false;
};

} // namespace halvern
