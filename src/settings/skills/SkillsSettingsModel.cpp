/*
 * Keeps the skills pane's list of skills and the state of what it opens: a detail sheet, an
 * install sheet, a removal waiting for confirmation and an error. The list is a snapshot of
 * Skill::all() that reload() replaces, while the on/off state is read from the defaults each time
 * rows() runs. Sheets are children of this object, and a replaced or closed one goes through
 * deleteLater(), so calls still running in it can finish.
 */
#include "settings/skills/SkillsSettingsModel.h"

#include "agent/skillinstall/SkillInstaller.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace halvern {

SkillsSettingsModel::SkillsSettingsModel(QObject *parent) : QObject(parent), m_skills(Skill::all())
{
    // Descriptions follow the app language.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &SkillsSettingsModel::skillsChanged);
}

bool SkillsSettingsModel::isEnabled(const QString &name)
{
    const std::optional<nlohmann::json> array = UserDefaults::standard().array(Skill::disabledKey());
    if (!array)
        return true;
    // Only the name asked for is lowercased, so entries must be stored in lower case to match:
    // "PDF" finds "pdf".
    const std::string lowered = name.toLower().toStdString();
    bool found = false;
    for (const nlohmann::json &item : *array) {
        if (!item.is_string())
            return true; // not a list of texts: counts as empty
        // Does not stop at a match, because a later item that is no text voids the whole list:
        // with ["pdf", 3] the skill "pdf" counts as enabled.
        found = found || item.get<std::string>() == lowered;
    }
    return !found;
}

QVariantList SkillsSettingsModel::rows(bool builtin) const
{
    const QString language = currentLanguageCode();
    QVariantList out;
    for (const Skill &skill : m_skills) {
        if (skill.isBuiltin != builtin)
            continue;
        out.append(QVariantMap{
            {QStringLiteral("name"), skill.name},
            {QStringLiteral("description"), skill.localizedDescription(language).value_or(skill.description)},
            {QStringLiteral("origin"), skill.origin.value_or(QString())},
            {QStringLiteral("isBuiltin"), skill.isBuiltin},
            {QStringLiteral("isEnabled"), isEnabled(skill.name)},
        });
    }
    return out;
}

// Compares names exactly, case included, and returns a copy that stays valid when reload()
// replaces the list.
std::optional<Skill> SkillsSettingsModel::skillNamed(const QString &name) const
{
    for (const Skill &skill : m_skills) {
        if (skill.name == name)
            return skill;
    }
    return std::nullopt;
}

void SkillsSettingsModel::setEnabled(const QString &name, bool on)
{
    Skill::setEnabled(on, name);
    emit skillsChanged(); // every switch reads the setting again; the list is not reloaded
}

void SkillsSettingsModel::reload()
{
    m_skills = Skill::all();
    emit skillsChanged();
}

void SkillsSettingsModel::openDetail(const QString &name)
{
    const std::optional<Skill> skill = skillNamed(name);
    if (!skill)
        return;
    if (m_detail)
        m_detail->deleteLater();
    // The new sheet is in place before the signal, so QML moves straight from the old one to the
    // new.
    m_detail = new SkillDetailModel(*skill, this);
    emit detailSheetChanged();
}

void SkillsSettingsModel::closeDetail()
{
    if (!m_detail)
        return;
    m_detail->deleteLater();
    m_detail = nullptr;
    emit detailSheetChanged();
}

void SkillsSettingsModel::requestRemove(const QString &name)
{
    // The row of a built-in skill offers no removal; asked anyway, the installer refuses it and
    // the error alert says so.
    if (std::optional<Skill> skill = skillNamed(name)) {
        m_removing = skill;
        emit removingChanged();
    }
}

QString SkillsSettingsModel::removeMessage() const
{
    return localizedFormat(QStringLiteral("skills.remove.message"), {m_removing ? m_removing->name : QString()});
}

void SkillsSettingsModel::confirmRemove()
{
    if (!m_removing)
        return;
    // Copied first because the reset destroys the stored skill. Clearing it before the removal
    // also means a second confirmation finds nothing to do.
    const Skill skill = *m_removing;
    m_removing.reset();
    emit removingChanged();
    try {
        SkillInstaller::remove(skill);
    } catch (...) {
        m_errorMessage = describeError(std::current_exception());
    }
    // Runs whether or not the removal threw, so the list matches the installed skills before the
    // error is announced.
    reload();
    if (m_errorMessage)
        emit errorMessageChanged();
}

void SkillsSettingsModel::cancelRemove()
{
    if (!m_removing)
        return;
    m_removing.reset();
    emit removingChanged();
}

void SkillsSettingsModel::dismissError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit errorMessageChanged();
}

// Takes a sheet that must not be null and is already parented to this object. It is announced
// before open() runs, so QML can attach to it before the scan or lookup begins.
void SkillsSettingsModel::showInstall(SkillInstallModel *sheet)
{
    if (m_install)
        m_install->deleteLater();
    m_install = sheet;
    // An installation that ends after its sheet has gone still brings its skills into the list.
    const QPointer<SkillsSettingsModel> pane(this);
    sheet->setInstallEnded([pane] {
        if (pane)
            pane->reload();
    });
    emit installSheetChanged();
    sheet->open();
}

void SkillsSettingsModel::openInstall(const QString &source)
{
    using Source = SkillInstallModel::Source;
    // "folder" is not accepted here because that source needs a path, which openFolderInstall()
    // supplies. Any other unknown text opens nothing.
    const std::optional<Source> kind = source == QLatin1String("official") ? std::optional(Source::official)
        : source == QLatin1String("github")                                ? std::optional(Source::github)
        : source == QLatin1String("index")                                 ? std::optional(Source::index)
                                                                            : std::nullopt;
    if (kind)
        showInstall(new SkillInstallModel(*kind, {}, this));
}

QUrl SkillsSettingsModel::folderPickerStart()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

void SkillsSettingsModel::openFolderInstall(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return; // a cancelled or failed pick opens nothing
    showInstall(new SkillInstallModel(SkillInstallModel::Source::folder, folder.toLocalFile(), this));
}

void SkillsSettingsModel::closeInstall()
{
    // Closing does not stop a running installation; its callback reloads the list again when it
    // ends.
    if (m_install) {
        m_install->deleteLater();
        m_install = nullptr;
        emit installSheetChanged();
    }
    reload();
}

} // namespace halvern
