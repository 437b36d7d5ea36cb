#pragma once

#include "model/account/QuotaDisplay.h"
#include "roleplay/portraits/RoleplayAlbum.h"

#include <optional>

namespace halvern::RoleplayPortraitPrompts {

// The texts of the priced confirmation an album's quote leads to.

// The price of a quote in the account's display: coins in "topup.coins", or the dollar amount.
// Nothing without a price, or when the price in quota is not finite or leaves 64 bits.
std::optional<QString> coinCostText(std::optional<double> priceUSD, const AccountService::QuotaDisplay &display);
// "roleplay.portrait.confirm.portrait" with the stage title (empty without a stage), or the
// scene or avatar title.
QString confirmationTitle(const RoleplayAlbum::Confirmation &confirmation);
// "roleplay.portrait.confirm.message" with the model name and the price, or
// "roleplay.portrait.confirm.messageNoPrice" with the model name alone.
QString confirmationMessage(const RoleplayAlbum::Confirmation &confirmation,
                            const AccountService::QuotaDisplay &display);

} // namespace halvern::RoleplayPortraitPrompts
