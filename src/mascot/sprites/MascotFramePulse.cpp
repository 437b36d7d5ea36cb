/*
 * Creates the shared pulse object on first use.
 */
#include "MascotFramePulse.h"

namespace halvern {

MascotFramePulse &MascotFramePulse::shared()
{
    static MascotFramePulse instance;
    return instance;
}

} // namespace halvern
