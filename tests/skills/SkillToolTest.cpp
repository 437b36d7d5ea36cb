/*
 * Calls the `skill` tool the way an agent would and checks the text it returns or the message it
 * fails with. init builds two built-in skills in a new temporary folder and resets what outlives a
 * test: the user skills folder, the disabled list and the cache. The tests then add files or links
 * to the PDF skill and go through call(), which turns results and errors into one string so that
 * both can be compared alike.
 */
#include "Await.h"
#include "TestRegistry.h"

#include "SkillFixtures.h"
#include "agent/skills/SkillTool.h"
#include "model/folders/AppFolders.h"
#include "platform/defaults/UserDefaults.h"

#include <QTest>

#include <sys/stat.h>

using namespace halvern;
using halvern::test::writeFile;
using halvern::test::writeSkill;

class SkillToolTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_builtin;
    // Folder of the PDF skill, set anew by init; tests put their extra files here.
    QString m_pdf;

    // The call's result text, or "ERROR: " and the message it failed with.
    static QString call(const nlohmann::json &arguments)
    {
        SkillTool tool;
        try {
            return test::await(tool.run(arguments, AgentToolContext{}, CancelToken()));
        } catch (const LocalizedError &e) {
            // Only LocalizedError is turned into text. Any other exception leaves this function
            // and fails the test instead of passing for an answer.
            return QStringLiteral("ERROR: ") + e.localizedDescription();
        }
    }

private slots:
    void init()
    {
        // Assigning the new folder destroys the previous one, which removes the files and links
        // the last test left in it.
        m_builtin = std::make_unique<QTemporaryDir>();
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", m_builtin->path().toUtf8());
        QDir(appSupportDirectory() + "/Skills").removeRecursively();
        UserDefaults::standard().remove(Skill::disabledKey());
        // Cleared after the folder and the setting are reset, so that no list from an earlier test
        // is served.
        Skill::clearUserSkillsCache();
        // The folder is "pdf" but the skill is called "PDF", which lets the tests tell the stored
        // name from the folder's name.
        m_pdf = writeSkill(m_builtin->path(), "pdf", "PDF", "Work with PDFs", "Use the scripts.");
        writeFile(m_pdf, "references/guide.md", "the guide");
        writeSkill(m_builtin->path(), "docx", "docx", "Word files");
    }

    void definitionAndAnswers()
    {
        SkillTool tool;
        const AgentToolDefinition d = tool.definition();
        QCOMPARE(d.name, QString("skill"));
        // The description and the parameter schema are compared in full, because a model chooses
        // and fills the call by this wording.
        QCOMPARE(d.description,
                 QString("Load a skill listed in <available_skills>: returns its full instructions and the list of files "
                         "it ships with. Pass `file` (a path relative to the skill directory, e.g. "
                         "\"references/image-gen.md\") to read one of those files."));
        QCOMPARE(d.parametersJSON,
                 QString(R"j({"type":"object","properties":{"name":{"type":"string","description":"The skill name from <available_skills>"},"file":{"type":"string","description":"Optional file inside the skill directory to read"}},"required":["name"]})j"));
        QCOMPARE(tool.accessClass(), AgentToolAccess::none);
        QVERIFY(!tool.alwaysAsks());
        QCOMPARE(tool.summary({{"name", "pdf"}, {"file", "a.md"}}), std::optional<QString>("pdf / a.md"));
        QCOMPARE(tool.summary({{"file", "a.md"}}), std::optional<QString>("a.md"));
        // An argument of the wrong type is treated as missing: the summary is then present but
        // empty, and the rule key below is empty too.
        QCOMPARE(tool.summary({{"name", 3}}), std::optional<QString>(""));
        QCOMPARE(tool.ruleKey({{"name", "pdf"}}), QString("pdf"));
        QCOMPARE(tool.ruleKey({{"name", 1}}), QString());
        QVERIFY(!tool.isDangerousCall({{"name", "pdf"}}));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("expectedStart");
        // The name is matched in any letter case, and the answer shows the stored spelling, "PDF".
        QTest::newRow("other case") << R"j({"name":"pdf"})j" << "<skill_content name=\"PDF\">\nUse the scripts.";
        QTest::newRow("blank file loads content") << R"j({"name":"PDF","file":"   "})j" << "<skill_content name=\"PDF\">";
        QTest::newRow("non-string file loads content") << R"j({"name":"PDF","file":7})j" << "<skill_content name=\"PDF\">";
        // The name is not trimmed, so one trailing space makes the skill unknown. The file
        // argument is trimmed, as the rows with blanks around it show.
        QTest::newRow("trailing space") << R"j({"name":"pdf "})j" << "ERROR: Unknown skill. Available skills: PDF, docx";
        QTest::newRow("no name") << R"j({"file":"x"})j" << "ERROR: Unknown skill. Available skills: PDF, docx";
        QTest::newRow("name not a string") << R"j({"name":["pdf"]})j" << "ERROR: Unknown skill. Available skills: PDF, docx";
        QTest::newRow("file read") << R"j({"name":"PDF","file":" references/guide.md\n"})j" << "the guide";
        // The path is joined to the skill folder rather than taken as absolute.
        QTest::newRow("leading slash stays inside") << R"j({"name":"PDF","file":"/references/guide.md"})j" << "the guide";
        // docx/SKILL.md really exists next to this skill, so the refusal comes from its place and
        // not from a missing file.
        QTest::newRow("dot-dot escape") << R"j({"name":"PDF","file":"../docx/SKILL.md"})j"
                                        << "ERROR: The file must be inside the skill directory.";
        QTest::newRow("folder itself") << R"j({"name":"PDF","file":"."})j" << "ERROR: The file must be inside the skill directory.";
        QTest::newRow("missing file") << R"j({"name":"PDF","file":"nope.md"})j"
                                      << "ERROR: Cannot read nope.md. Available files: references/guide.md";
        // A folder inside the skill passes the location check but cannot be read, so it gets the
        // same answer as a missing file.
        QTest::newRow("a folder") << R"j({"name":"PDF","file":"references"})j"
                                  << "ERROR: Cannot read references. Available files: references/guide.md";
    }
    void lookup()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, expectedStart);
        const QString result = call(nlohmann::json::parse(arguments.toStdString()));
        QVERIFY2(result.startsWith(expectedStart), qPrintable(result));
    }

    // A disabled skill is also left out of the names offered in the error. With both switched off,
    // that list is empty and the message ends after the colon.
    void switchedOffSkillIsUnknown()
    {
        Skill::setEnabled(false, "PDF");
        QCOMPARE(call({{"name", "PDF"}}), QString("ERROR: Unknown skill. Available skills: docx"));
        Skill::setEnabled(false, "docx");
        QCOMPARE(call({{"name", "docx"}}), QString("ERROR: Unknown skill. Available skills: "));
    }

    // Both paths look as if they lie inside the folder, one being a link itself and the other
    // passing through a linked folder. Only the resolved target shows that they lead out.
    void linkLeadingOutsideIsRefused()
    {
        QTemporaryDir outside;
        writeFile(outside.path(), "secret.txt", "secret");
        QVERIFY(QFile::link(outside.path() + "/secret.txt", m_pdf + "/leak.txt"));
        QVERIFY(QFile::link(outside.path(), m_pdf + "/outdir"));
        QCOMPARE(call({{"name", "PDF"}, {"file", "leak.txt"}}), QString("ERROR: The file must be inside the skill directory."));
        QCOMPARE(call({{"name", "PDF"}, {"file", "outdir/secret.txt"}}),
                 QString("ERROR: The file must be inside the skill directory."));
        // A link that stays inside the folder is followed.
        QVERIFY(QFile::link(m_pdf + "/references/guide.md", m_pdf + "/inner.md"));
        QCOMPARE(call({{"name", "PDF"}, {"file", "inner.md"}}), QString("the guide"));
    }

    void longFilesAreCut_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("cut");
        QTest::newRow("exactly the cap") << 60000 << false;
        QTest::newRow("one over") << 60001 << true;
    }
    void longFilesAreCut()
    {
        QFETCH(int, characters);
        QFETCH(bool, cut);
        // "é" as e + combining accent: two UTF-16 units, one character.
        QString text;
        for (int i = 0; i < characters; ++i)
            text += QStringLiteral("e\u0301");
        writeFile(m_pdf, "long.txt", text.toUtf8());
        const QString result = call({{"name", "PDF"}, {"file", "long.txt"}});
        // The cap is 60000 characters and each takes two units here, so the kept part is 120000
        // units long. A cap counted in units would keep only half of it.
        if (cut)
            QCOMPARE(result, text.left(2 * 60000) + QStringLiteral("\n\u2026[truncated]"));
        else
            QCOMPARE(result, text);
    }

    void invalidUtf8CannotBeRead()
    {
        // The explicit length 3 keeps the zero byte, at which the constructor would otherwise
        // stop. The file fails to decode but is still offered in the list, where it sorts before
        // references/guide.md.
        writeFile(m_pdf, "bin.dat", QByteArray("\xff\xfe\x00", 3));
        QVERIFY(call({{"name", "PDF"}, {"file", "bin.dat"}}).startsWith("ERROR: Cannot read bin.dat. Available files: bin.dat, "));
    }

    void specialFilesAreNotRead()
    {
        // A named pipe would block the read for ever.
        QVERIFY(::mkfifo(QFile::encodeName(m_pdf + "/pipe").constData(), 0600) == 0);
        // The pipe is also missing from the available files, so a model is not invited to ask for
        // it again.
        QCOMPARE(call({{"name", "PDF"}, {"file", "pipe"}}),
                 QString("ERROR: Cannot read pipe. Available files: references/guide.md"));
    }

    void unreadableManifestFailsWithTheReadError()
    {
        // Shows that the skill loads normally at first, so the later error can only come from
        // removing its manifest.
        QVERIFY(call({{"name", "PDF"}}).startsWith("<skill_content"));
        const std::optional<Skill> skill = Skill::enabledSkill("PDF");
        QVERIFY(skill);
        QFile::remove(m_pdf + "/SKILL.md");
        // The listed skill's manifest vanished: the read error is the call's failure.
        QVERIFY(call({{"name", "PDF"}}).startsWith("ERROR: "));
    }
};

HALVERN_TEST(SkillToolTest)

#include "SkillToolTest.moc"
