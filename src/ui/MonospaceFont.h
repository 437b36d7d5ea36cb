#pragma once

#include <QFont>
#include <QString>

namespace halvern {

// The family code is set in: the desktop's fixed font when it really is fixed-pitch, else the
// system's monospace family. A desktop theme can name a proportional font as its fixed font,
// and code must still line up. Needs the GUI application; the answer is kept once found.
QString monospaceFamily();

// The same choice for a given preferred font: its family when fixed-pitch, else a monospace one.
QString fixedPitchFamily(const QFont &preferred);

} // namespace halvern
