#pragma once

#include "MacCodePanel.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

// The names the panel's views see for its values: sections, ids, file kinds, command and to-do
// states, and the values of one changed file's row.
namespace halvern::panelnames {

const char *sectionName(MacCodePanel::PanelSection section);
std::optional<MacCodePanel::PanelSection> sectionNamed(const QString &name);
QString uuidText(const QUuid &id);
std::optional<QUuid> uuidFrom(const QString &text);
QString kindName(CodePanelFile::Kind kind);
QString commandStateName(CodePanelCommand::State::Kind kind);
QString todoStatusName(TodoWriteTool::Item::Status status);
QVariantMap fileValues(const CodePanelFile &file);

} // namespace halvern::panelnames
