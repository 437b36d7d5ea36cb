/*
 * Maps each outcome to its message; heldElsewhere needs host and lockPath set, notWritable needs
 * folder.
 */
#include "platform/desktop/LaunchOutcome.h"

#include "platform/i18n/Localization.h"

namespace halvern {

QString LaunchOutcome::localizedDescription() const
{
    switch (kind) {
    case claimed:
    case handedOver:
        return {};
    case noAnswer:
        return localized(QStringLiteral("app.launch.noAnswer"));
    case stillQuitting:
        return localized(QStringLiteral("app.launch.stillQuitting"));
    case heldElsewhere:
        return localizedFormat(QStringLiteral("app.launch.heldElsewhere"), {host, lockPath});
    case notWritable:
        return localizedFormat(QStringLiteral("app.launch.notWritable"), {folder});
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn of an
    // unhandled kind.
    return {};
}

} // namespace halvern
