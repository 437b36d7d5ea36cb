/*
 * Maps the two mascot drawings to their picture names and back, and limits how far they grow with
 * the text scale. The QML singleton builds its picture URL through rawValue().
 */
#include "MascotArt.h"

#include <algorithm>

namespace halvern {

namespace MascotArts {

QString rawValue(MascotArt art)
{
    return art == MascotArt::wave ? QStringLiteral("MascotWave") : QStringLiteral("MascotSit");
}

std::optional<MascotArt> fromRaw(const QString &raw)
{
    if (raw == QLatin1String("MascotWave"))
        return MascotArt::wave;
    if (raw == QLatin1String("MascotSit"))
        return MascotArt::sit;
    return std::nullopt;
}

double drawnHeight(double height, double scale)
{
    // At height 100, scale 2 gives 140 and scale 0.8 gives 80.
    return height * std::min(scale, maxScale);
}

} // namespace MascotArts

QString MascotArtInfo::source(const QString &art) const
{
    // Every string but "wave", the empty one included, selects the sitting picture.
    const MascotArt which = art == QLatin1String("wave") ? MascotArt::wave : MascotArt::sit;
    return QStringLiteral("qrc:/mascot/%1.png").arg(MascotArts::rawValue(which));
}

} // namespace halvern
