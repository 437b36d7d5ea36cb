#pragma once

#include "MacCodePanel.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

// The names the panel's views see for its values: sections, ids, file kinds, command states,
// and the values of one changed file's row.
namespace halvern::panelnames {

const char *sectionName(MacCodePanel::PanelSection section);
std::optional<MacCodePanel::PanelSection> sectionNamed(const QString &name);
std::optional<QUuid> uuidFrom(const QString &text);
QString kindName(CodePanelFile::Kind kind);
QString commandStateName(CodePanelCommand::State::Kind kind);
QVariantMap fileValues(const CodePanelFile &file);

} // namespace halvern::panelnames
