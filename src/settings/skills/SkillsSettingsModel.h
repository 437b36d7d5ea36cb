#pragma once

#include "agent/skills/Skill.h"
#include "settings/skills/SkillDetailModel.h"
#include "settings/skills/SkillInstallModel.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

// The skills pane: the library's built-in and installed skills with their switches, removal
// after a confirmation, and the install and detail sheets. The list is read when the pane is
// made, after every removal attempt and whenever the install sheet goes away.
class SkillsSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QVariantList builtinSkills READ builtinSkills NOTIFY skillsChanged)
    Q_PROPERTY(QVariantList installedSkills READ installedSkills NOTIFY skillsChanged)
    Q_PROPERTY(bool hasRemoveCandidate READ hasRemoveCandidate NOTIFY removingChanged)
    Q_PROPERTY(QString removeMessage READ removeMessage NOTIFY removingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(halvern::SkillInstallModel *installSheet READ installSheet NOTIFY installSheetChanged)
    Q_PROPERTY(halvern::SkillDetailModel *detailSheet READ detailSheet NOTIFY detailSheetChanged)
    Q_PROPERTY(QUrl folderPickerStart READ folderPickerStart CONSTANT)

public:
    explicit SkillsSettingsModel(QObject *parent = nullptr);

    const QList<Skill> &skills() const { return m_skills; }
    // Rows: "name", "description", "origin", "isBuiltin", "isEnabled".
    QVariantList builtinSkills() const { return rows(true); }
    QVariantList installedSkills() const { return rows(false); }
    bool hasRemoveCandidate() const { return m_removing.has_value(); }
    QString removeMessage() const;
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    SkillInstallModel *installSheet() const { return m_install; }
    SkillDetailModel *detailSheet() const { return m_detail; }
    // Where the folder picker opens: the home folder, not wherever the application was started.
    static QUrl folderPickerStart();
    // On unless "skills.disabled" holds the name lowercased.
    static bool isEnabled(const QString &name);

    Q_INVOKABLE void setEnabled(const QString &name, bool on);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openDetail(const QString &name);
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void requestRemove(const QString &name);
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void cancelRemove();
    Q_INVOKABLE void dismissError();
    // "official", "github" or "index".
    Q_INVOKABLE void openInstall(const QString &source);
    // The folder picker chose a folder.
    Q_INVOKABLE void openFolderInstall(const QUrl &folder);
    // The install sheet went away, however it was dismissed.
    Q_INVOKABLE void closeInstall();

signals:
    void skillsChanged();
    void removingChanged();
    void errorMessageChanged();
    void installSheetChanged();
    void detailSheetChanged();

private:
    QVariantList rows(bool builtin) const;
    std::optional<Skill> skillNamed(const QString &name) const;
    void showInstall(SkillInstallModel *sheet);

    QList<Skill> m_skills;
    std::optional<Skill> m_removing;
    std::optional<QString> m_errorMessage;
    SkillInstallModel *m_install = nullptr;
    SkillDetailModel *m_detail = nullptr;
};

} // namespace halvern
