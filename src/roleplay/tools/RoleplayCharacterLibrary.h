#pragma once

#include "agent/toolset/CharacterTools.h"
#include "roleplay/RoleCard.h"

#include <optional>

namespace halvern {

class AccountStore;
class RoleplayStore;

// The agent's character tools run on the roleplay library store: list, create or update, and
// delete characters, answering the model in plain English. Every call first needs a signed-in
// account; a problem with one character becomes its own result line and the call goes on.
// Main thread, like the stores it works on.
class RoleplayCharacterLibrary : public CharacterLibrary {
public:
    RoleplayCharacterLibrary(RoleplayStore &store, AccountStore &account) : m_store(store), m_account(account) {}

    QCoro::Task<QString> list(AgentToolArguments arguments) override;
    QCoro::Task<QString> create(AgentToolArguments arguments) override;
    QCoro::Task<QString> remove(AgentToolArguments arguments) override;
    std::optional<QString> nameOf(const QString &id) const override;

    // At most this many characters per create or delete call.
    static constexpr int maxPerCall = 10;

private:
    void requireSignIn() const;
    std::optional<RoleCard> role(const QString &id) const;

    RoleplayStore &m_store;
    AccountStore &m_account;
};

namespace CharacterToolText {

// The argument's text trimmed and cut to its first `limit` characters; nothing when the key is
// missing or holds no string (a blank text gives "").
std::optional<QString> trimmedArgument(const char *key, const AgentToolArguments &arguments, qsizetype limit);
// The character's line in the list result.
QString characterLine(const RoleCard &role);
// The object to save for one element of "characters", over the stored object of the character
// to update (none for a new one). Throws AgentToolError for a missing name or prompt.
JSONObject roleRaw(const AgentToolArguments &element, const std::optional<JSONObject> &existing);

} // namespace CharacterToolText

// The three tools over the shared stores, for the tool set of every chat turn.
void installCharacterTools();

} // namespace halvern
