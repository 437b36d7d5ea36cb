/*
 * Splits an own-provider model id into provider UUID and model name, and builds the name to show
 * from that split; ids that do not parse are shown as they are.
 */
#include "roleplay/RoleplayModelRelay.h"

#include "platform/i18n/Localization.h"

#include <QRegularExpression>

namespace halvern {

std::optional<RoleplayModelRelay::ModelRef> RoleplayModelRelay::parseModelID(const QString &modelID)
{
    static const QString prefix = QStringLiteral("app:");
    if (!modelID.startsWith(prefix))
        return std::nullopt;
    const QString rest = modelID.mid(prefix.size());
    // The first slash ends the UUID, so a model name may hold more: after it, "org/model" stays
    // whole.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    // Only the plain 8-4-4-4-12 form: no braces, any letter case; the nil UUID is a UUID too.
    static const QRegularExpression uuidForm(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    const QString providerText = rest.left(slash);
    const QString modelName = rest.mid(slash + 1);
    // The form is checked before conversion because QUuid::fromString also accepts braces and
    // returns the nil UUID for bad text, which could not be told from a real nil UUID.
    if (!uuidForm.match(providerText).hasMatch() || modelName.isEmpty())
        return std::nullopt;
    return ModelRef{QUuid::fromString(providerText), modelName};
}

QString RoleplayModelRelay::displayName(const QString &modelID)
{
    const std::optional<ModelRef> ref = parseModelID(modelID);
    if (!ref)
        return modelID;
    return localizedFormat(QStringLiteral("roleplay.model.appFallback"), {ref->modelName});
}

} // namespace halvern
