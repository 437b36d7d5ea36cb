#pragma once

#include "agent/skills/Skill.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The detail sheet of one skill: its name, where it came from, its SKILL.md and its other files.
class SkillDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the skills pane")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString originText READ originText CONSTANT)
    Q_PROPERTY(QString manifestText READ manifestText CONSTANT)
    Q_PROPERTY(QStringList files READ files CONSTANT)

public:
    explicit SkillDetailModel(Skill skill, QObject *parent = nullptr);

    const Skill &skill() const { return m_skill; }
    QString name() const { return m_skill.name; }
    // The origin record, or the built-in text for a skill without one.
    QString originText() const;
    // SKILL.md as strict UTF-8 within the library's manifest limit; empty otherwise.
    QString manifestText() const { return m_manifest; }
    QStringList files() const { return m_files; }
    QString manifestPath() const;

    // Shows SKILL.md selected in the file browser.
    Q_INVOKABLE void reveal() const;

private:
    Skill m_skill;
    QString m_manifest;
    QStringList m_files;
};

} // namespace halvern
