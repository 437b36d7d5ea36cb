#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

// The still drawings of the mascot, by the name of their picture.
enum class MascotArt { wave, sit };

namespace MascotArts {
QString rawValue(MascotArt art);
// Exactly "MascotWave" or "MascotSit"; none for anything else.
std::optional<MascotArt> fromRaw(const QString &raw);
// The largest growth of a drawing with the text size.
constexpr double maxScale = 1.4;
// The drawn height: `height` times the text scale, capped at 1.4 times (no lower limit).
double drawnHeight(double height, double scale);
} // namespace MascotArts

// The same for QML: the picture URL of an art name ("wave", "sit") and the drawn height.
class MascotArtInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    Q_INVOKABLE QString source(const QString &art) const;
    Q_INVOKABLE double drawnHeight(double height, double scale) const { return MascotArts::drawnHeight(height, scale); }
};

} // namespace halvern
