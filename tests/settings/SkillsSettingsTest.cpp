#include "TestRegistry.h"

#include "SkillInstallFixture.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/i18n/Localization.h"
#include "settings/skills/SkillsSettingsModel.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace halvern;
using namespace halvern::test;

namespace {

QStringList namesOf(const QVariantList &rows)
{
    QStringList names;
    for (const QVariant &row : rows)
        names.append(row.toMap().value("name").toString());
    return names;
}

QVariantMap rowNamed(const QVariantList &rows, const QString &name)
{
    for (const QVariant &row : rows) {
        if (row.toMap().value("name").toString() == name)
            return row.toMap();
    }
    return {};
}

QStringList disabledNames()
{
    QStringList out;
    if (const auto array = UserDefaults::standard().array(Skill::disabledKey()))
        for (const auto &item : *array)
            out.append(QString::fromStdString(item.get<std::string>()));
    return out;
}

// Puts a skill folder straight into the user's "Skills" folder, with an origin record when given.
QString placeUserSkill(const QString &folder, const QString &name, const QString &origin = {})
{
    const QString path = writeSkill(InstallSandbox::skillsFolder(), folder, name, name + " description");
    if (!origin.isEmpty())
        writeFile(path, Skill::originFileName(), origin.toUtf8());
    Skill::clearUserSkillsCache();
    return path;
}

} // namespace

class SkillsSettingsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<InstallSandbox> box;

private slots:
    void init() { box = std::make_unique<InstallSandbox>(); }
    void cleanup()
    {
        UserDefaults::standard().remove("app_language");
        box.reset();
    }

    // Built-in skills in their section, the installed section empty; a built-in row has no
    // origin.
    void sectionsOfAFreshLibrary()
    {
        SkillsSettingsModel pane;
        QCOMPARE(namesOf(pane.builtinSkills()), QStringList{"pdf"});
        QVERIFY(pane.installedSkills().isEmpty());
        const QVariantMap pdf = pane.builtinSkills().first().toMap();
        QVERIFY(pdf.value("isBuiltin").toBool());
        QVERIFY(pdf.value("isEnabled").toBool());
        QVERIFY(pdf.value("origin").toString().isEmpty());
        QCOMPARE(pdf.value("description").toString(), QStringLiteral("Built-in PDF skill"));
    }

    // Switching off stores the lowercased name; on again removes it; the order stays. Names
    // that differ only in case share one switch.
    void switchesShareTheLowercasedName()
    {
        placeUserSkill("notes-a", "Notes", "/src/a");
        placeUserSkill("notes-b", "notes", "/src/b");
        SkillsSettingsModel pane;
        const QStringList order = namesOf(pane.installedSkills());
        QCOMPARE(order, (QStringList{"Notes", "notes"}));
        pane.setEnabled("Notes", false);
        QCOMPARE(disabledNames(), QStringList{"notes"});
        QVERIFY(!rowNamed(pane.installedSkills(), "Notes").value("isEnabled").toBool());
        QVERIFY(!rowNamed(pane.installedSkills(), "notes").value("isEnabled").toBool());
        QVERIFY(rowNamed(pane.builtinSkills(), "pdf").value("isEnabled").toBool());
        pane.setEnabled("notes", true);
        QVERIFY(disabledNames().isEmpty());
        QCOMPARE(namesOf(pane.installedSkills()), order);
        QVERIFY(rowNamed(pane.installedSkills(), "Notes").value("isEnabled").toBool());
    }

    // A stored setting that is no list of texts counts as empty: every skill is on.
    void unreadableDisabledListMeansAllOn()
    {
        UserDefaults::standard().setArray(Skill::disabledKey(), nlohmann::json::array({"pdf", 3}));
        QVERIFY(SkillsSettingsModel::isEnabled("pdf"));
        UserDefaults::standard().setString(Skill::disabledKey(), "pdf");
        QVERIFY(SkillsSettingsModel::isEnabled("pdf"));
    }

    // Removal asks first, deletes the folder and reloads; a built-in skill is refused with the
    // installer's text and the list is reloaded all the same.
    void removal()
    {
        const QString folder = placeUserSkill("notes", "notes", "/src/notes");
        SkillsSettingsModel pane;
        QCOMPARE(namesOf(pane.installedSkills()), QStringList{"notes"});
        QCOMPARE(rowNamed(pane.installedSkills(), "notes").value("origin").toString(), QStringLiteral("/src/notes"));

        pane.requestRemove("notes");
        QVERIFY(pane.hasRemoveCandidate());
        QCOMPARE(pane.removeMessage(), localizedFormat("skills.remove.message", {QStringLiteral("notes")}));
        pane.cancelRemove();
        QVERIFY(QFileInfo::exists(folder));

        pane.requestRemove("notes");
        pane.confirmRemove();
        QVERIFY(!pane.hasRemoveCandidate());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(pane.installedSkills().isEmpty());
        QVERIFY(pane.errorMessage().isEmpty());

        // Placed again behind the pane's back: only a reload shows it; removing the built-in
        // skill fails, and that failure reloads.
        placeUserSkill("later", "later", "/src/later");
        QVERIFY(pane.installedSkills().isEmpty());
        pane.requestRemove("pdf");
        pane.confirmRemove();
        QCOMPARE(pane.errorMessage(), SkillInstallError(SkillInstallError::Kind::cannotRemoveBuiltin).localizedDescription());
        QCOMPARE(pane.errorMessage(), localized("skills.error.builtin"));
        QCOMPARE(namesOf(pane.installedSkills()), QStringList{"later"});
        QCOMPARE(namesOf(pane.builtinSkills()), QStringList{"pdf"});
        pane.dismissError();
        QVERIFY(pane.errorMessage().isEmpty());
    }

    // An installed skill from the official index takes its built-in namesake's place; removing
    // it brings the built-in one back.
    void officialReplacementAndBack()
    {
        const QString folder = placeUserSkill("pdf", "pdf", Skill::officialIndexURL());
        Skill::setOfficialInstall(folder, true);
        Skill::clearUserSkillsCache();
        SkillsSettingsModel pane;
        QVERIFY(pane.builtinSkills().isEmpty());
        QCOMPARE(namesOf(pane.installedSkills()), QStringList{"pdf"});
        pane.requestRemove("pdf");
        pane.confirmRemove();
        QCOMPARE(namesOf(pane.builtinSkills()), QStringList{"pdf"});
        QVERIFY(pane.installedSkills().isEmpty());
    }

    // A Chinese app language shows the Chinese description when the skill has one.
    void chineseDescription()
    {
        QString text = QStringLiteral("---\nname: notes\ndescription: Notes skill\ndescription-zh: 笔记技能\n---\nBody\n");
        writeFile(InstallSandbox::skillsFolder(), "notes/SKILL.md", text.toUtf8());
        Skill::clearUserSkillsCache();
        SkillsSettingsModel pane;
        QCOMPARE(rowNamed(pane.installedSkills(), "notes").value("description").toString(), QStringLiteral("Notes skill"));
        UserDefaults::standard().setString("app_language", "zh-Hans");
        QCOMPARE(rowNamed(pane.installedSkills(), "notes").value("description").toString(), QStringLiteral("笔记技能"));
        QCOMPARE(rowNamed(pane.builtinSkills(), "pdf").value("description").toString(), QStringLiteral("Built-in PDF skill"));
    }

    // The detail sheet: origin, SKILL.md text, the file list and the reveal target.
    void detailSheet()
    {
        const QString folder = placeUserSkill("notes", "notes", "/picked/folder/notes");
        for (int i = 0; i < 40; ++i)
            writeFile(folder, QStringLiteral("refs/f%1.txt").arg(i, 2, 10, QChar('0')), "x");
        writeFile(folder, ".hidden", "x");
        writeFile(folder, "sub/SKILL.md", "nested");
        Skill::clearUserSkillsCache();
        SkillsSettingsModel pane;
        pane.openDetail("notes");
        SkillDetailModel *detail = pane.detailSheet();
        QVERIFY(detail);
        QCOMPARE(detail->name(), QStringLiteral("notes"));
        QCOMPARE(detail->originText(), QStringLiteral("/picked/folder/notes"));
        QVERIFY(detail->manifestText().startsWith("---\nname: notes\n"));
        const QStringList files = detail->files();
        QCOMPARE(files.size(), 30);
        QCOMPARE(files.first(), QStringLiteral("refs/f00.txt"));
        QVERIFY(!files.contains(".hidden") && !files.contains("SKILL.md"));
        QString revealed;
        FileRevealer::install([&revealed](const QString &path) {
            revealed = path;
            return true;
        });
        detail->reveal();
        FileRevealer::install({});
        QCOMPARE(revealed, folder + "/SKILL.md");
        pane.closeDetail();
        QVERIFY(!pane.detailSheet());

        // Built-in: the built-in origin text, no files.
        pane.openDetail("pdf");
        QCOMPARE(pane.detailSheet()->originText(), localized("skills.origin.builtin"));
        QVERIFY(pane.detailSheet()->files().isEmpty());
    }

    // A SKILL.md in a subfolder is listed; an installed folder without an origin record shows
    // the built-in text; a SKILL.md that is not UTF-8 shows empty.
    void detailTextRules()
    {
        const QString folder = placeUserSkill("raw", "raw");
        writeFile(folder, "sub/SKILL.md", "nested");
        SkillDetailModel detail(Skill::all().last());
        QCOMPARE(detail.name(), QStringLiteral("raw"));
        QCOMPARE(detail.originText(), localized("skills.origin.builtin"));
        QCOMPARE(detail.files(), QStringList{"sub/SKILL.md"});

        // Bytes that are no UTF-8 after the library has read the skill.
        writeFile(folder, "SKILL.md", QByteArray("---\nname: raw\ndescription: d\n---\n\xff\xfe bad\n"));
        SkillDetailModel broken(detail.skill());
        QVERIFY(broken.manifestText().isEmpty());
    }
};

HALVERN_TEST(SkillsSettingsTest)
#include "SkillsSettingsTest.moc"
