#pragma once

#include "agent/core/AgentTool.h"

#include <QList>

#include <memory>
#include <optional>

namespace halvern {

// What the character tools do, supplied by the roleplay library beside its store: the agent area
// does not reach the library, so the application hands one in. Main thread.
class CharacterLibrary {
public:
    virtual ~CharacterLibrary() = default;
    virtual QCoro::Task<QString> list(AgentToolArguments arguments) = 0;
    virtual QCoro::Task<QString> create(AgentToolArguments arguments) = 0;
    virtual QCoro::Task<QString> remove(AgentToolArguments arguments) = 0;
    // The "name" text ("" when it has none) of the library character whose "id" is exactly `id`;
    // nothing when no character has it.
    virtual std::optional<QString> nameOf(const QString &id) const = 0;
};
using CharacterLibraryPtr = std::shared_ptr<CharacterLibrary>;

// The agent tools that manage the user's character library on the service. They hold their
// definitions and the library their calls run on; without one a call fails with a plain message.

class CharacterTool : public AgentTool {
public:
    explicit CharacterTool(CharacterLibraryPtr library = nullptr) : m_library(std::move(library)) {}

protected:
    CharacterLibraryPtr m_library;
};

class RoleplayListCharactersTool : public CharacterTool {
public:
    using CharacterTool::CharacterTool;
    AgentToolDefinition definition() const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

class RoleplayCreateCharactersTool : public CharacterTool {
public:
    using CharacterTool::CharacterTool;
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::edit; }
    // The "name" texts of the characters, joined with "、".
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

// Deleting cannot be undone, so every call is put to the user and no rule may allow it.
class RoleplayDeleteCharactersTool : public CharacterTool {
public:
    using CharacterTool::CharacterTool;
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::edit; }
    // The library names of the ids (an id itself when no character has it), joined with "、".
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QString ruleKey(const AgentToolArguments &) const override { return neverRuleKey(); }
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool alwaysAsks() const override { return true; }
};

// list, create, delete, in this order, built fresh on each call, running on `library`; without
// one every call fails with the plain message.
QList<AgentToolPtr> makeCharacterTools(CharacterLibraryPtr library);

} // namespace halvern
