#pragma once

#include "agent/core/AgentTool.h"

#include <QList>
#include <QString>

#include <optional>

namespace halvern {

// The six file tools of a code-mode turn. Each holds its definition; the write and edit tools
// may also hold the project folder, so the gate's dangerous-path test sees through links.

class ReadFileTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

class ListFilesTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

class GlobTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

class GrepTool : public AgentTool {
public:
    AgentToolDefinition definition() const override;
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

class WriteFileTool : public AgentTool {
public:
    explicit WriteFileTool(std::optional<QString> workspace = std::nullopt) : m_workspace(std::move(workspace)) {}
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::edit; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool isDangerousCall(const AgentToolArguments &arguments) const override;

private:
    std::optional<QString> m_workspace;
};

class EditFileTool : public AgentTool {
public:
    explicit EditFileTool(std::optional<QString> workspace = std::nullopt) : m_workspace(std::move(workspace)) {}
    AgentToolDefinition definition() const override;
    AgentToolAccess accessClass() const override { return AgentToolAccess::edit; }
    std::optional<QString> summary(const AgentToolArguments &arguments) const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
    bool isDangerousCall(const AgentToolArguments &arguments) const override;

private:
    std::optional<QString> m_workspace;
};

// read, list, glob, grep, write, edit, in this order, built fresh on each call; the shell tool
// follows them in the code-tool set. `workspace` is the turn's project folder.
QList<AgentToolPtr> makeFileTools(const std::optional<QString> &workspace = std::nullopt);

} // namespace halvern
