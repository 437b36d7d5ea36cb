/*
 * Builds the texts a user sees before paying for a picture: a title chosen by the kind of picture,
 * and a message with the model's name and, if it can be expressed, the price. The dollar price is
 * turned into quota units, then into the account's display text, and a price that fails on the way
 * yields the message without one.
 */
#include "roleplay/portraits/RoleplayPortraitPrompts.h"

#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAffection.h"

#include <cmath>

namespace halvern::RoleplayPortraitPrompts {

// With a price of 0.25 and a quotaPerUnit of 10, the product 2.5 rounds to a quota of 3, and that
// integer is what gets formatted.
std::optional<QString> coinCostText(std::optional<double> priceUSD, const AccountService::QuotaDisplay &display)
{
    if (!priceUSD)
        return std::nullopt;
    // Halves round away from zero; 2^63 itself is already out of range.
    const double quota = std::round(*priceUSD * display.quotaPerUnit);
    // This must come before the casts to qint64, because converting a NaN, an infinity or an
    // out-of-range double to an integer is undefined.
    if (!std::isfinite(quota) || std::fabs(quota) >= 9223372036854775808.0)
        return std::nullopt;
    const QString amount = display.format(qint64(quota));
    if (!display.isCoin)
        return amount;
    // The count, where the amount is a whole number, picks the text's plural form.
    QVariantList args{amount};
    if (const std::optional<qint64> coins = display.wholeCoins(qint64(quota)))
        args.append(*coins);
    return localizedFormat(QStringLiteral("topup.coins"), args);
}

QString confirmationTitle(const RoleplayAlbum::Confirmation &confirmation)
{
    switch (confirmation.target.kind) {
    case RoleplayPortrait::Kind::portrait: {
        const QString stage =
            confirmation.target.stage ? localized(RoleplayAffection::titleKey(*confirmation.target.stage)) : QString();
        return localizedFormat(QStringLiteral("roleplay.portrait.confirm.portrait"), {stage});
    }
    case RoleplayPortrait::Kind::cg:
        return localized(QStringLiteral("roleplay.portrait.confirm.cg"));
    case RoleplayPortrait::Kind::avatar:
        return localized(QStringLiteral("roleplay.portrait.confirm.avatar"));
    }
    // Reached only by a kind outside the three cases. Without a default label, compilers can warn
    // when a new kind is left out of the switch.
    return QString();
}

QString confirmationMessage(const RoleplayAlbum::Confirmation &confirmation,
                            const AccountService::QuotaDisplay &display)
{
    const QString model = confirmation.quote.modelName;
    // An absent price and one that coinCostText rejects end alike, in the text without a price.
    if (const std::optional<QString> price = coinCostText(confirmation.quote.priceUSD, display))
        return localizedFormat(QStringLiteral("roleplay.portrait.confirm.message"), {model, *price});
    return localizedFormat(QStringLiteral("roleplay.portrait.confirm.messageNoPrice"), {model});
}

} // namespace halvern::RoleplayPortraitPrompts
