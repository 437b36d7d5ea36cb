/*
 * Picks a fixed-pitch family by checking which font the system really delivers.
 */
#include "ui/MonospaceFont.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace halvern {

QString fixedPitchFamily(const QFont &preferred)
{
    // QFontInfo describes the font actually matched, which can differ from the one asked for.
    const QFontInfo shown(preferred);
    if (shown.fixedPitch())
        return shown.family();
    QFont generic(QStringLiteral("monospace"));
    generic.setStyleHint(QFont::Monospace);
    generic.setFixedPitch(true);
    return QFontInfo(generic).family();
}

QString monospaceFamily()
{
    static const QString family = fixedPitchFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return family;
}

} // namespace halvern
