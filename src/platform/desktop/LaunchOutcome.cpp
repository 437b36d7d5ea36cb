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
    }
    return {};
}

} // namespace halvern
