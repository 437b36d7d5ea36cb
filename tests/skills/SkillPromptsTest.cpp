/*
 * Pins the exact text a model is given about skills: the list block from availableSkillsPrompt,
 * the instruction block from skillContent and the file list from Skill::files. The list tests
 * build Skill values in memory and compare complete strings, so a changed tag, newline or sentence
 * in the prompt builders needs the same change here. The content tests write real skill folders
 * into a temporary directory and point Skill::directory at them, because the manifest and the file
 * list are read from there.
 */
#include "TestRegistry.h"

#include "SkillFixtures.h"
#include "agent/skills/Skill.h"
#include "agent/skills/SkillPrompts.h"
#include "platform/errors/LocalizedError.h"

#include <QTest>

using namespace halvern;
using halvern::test::writeFile;
using halvern::test::writeSkill;

namespace {

const QString kInstruction = QStringLiteral(
    "When the user's task matches one of these skills, call the `skill` tool with its name to load the full "
    "instructions before starting, then follow them. Do not mention skills that are not relevant.");

// The directory is a made-up path, which is enough for the list prompt. Tests that read files
// replace it with a real folder first.
Skill makeSkill(const QString &name, const QString &description)
{
    Skill s;
    s.name = name;
    s.description = description;
    s.directory = "/skills/" + name;
    return s;
}

// Inserts both texts as they are, so callers pass the already escaped and shortened form. The
// expected value therefore does not depend on the escaping under test.
QString entry(const QString &name, const QString &description)
{
    return "<skill>\n<name>" + name + "</name>\n<description>" + description + "</description>\n</skill>";
}

} // namespace

class SkillPromptsTest : public QObject {
    Q_OBJECT
private slots:
    void emptyList()
    {
        // With no entries the tags still appear, with an empty line between them, and the
        // instruction follows as usual.
        QCOMPARE(availableSkillsPrompt({}, "en"), "<available_skills>\n\n</available_skills>\n" + kInstruction);
    }

    void listBlock()
    {
        const QList<Skill> skills = { makeSkill("pdf", "Read PDFs"), makeSkill("xlsx", "Spreadsheets") };
        QCOMPARE(availableSkillsPrompt(skills, "en"),
                 "<available_skills>\n" + entry("pdf", "Read PDFs") + "\n" + entry("xlsx", "Spreadsheets")
                     + "\n</available_skills>\n" + kInstruction);
    }

    // The rows fix the order of the steps: line breaks are folded, then the text is cut, then it
    // is escaped.
    void descriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shown");
        QTest::newRow("folded lines") << "a\n\n  b\r\nc\u2028d\u000be\u0085f\ff" << "a   b c d e f f";
        QTest::newRow("inner blanks kept") << "a \t b" << "a \t b";
        QTest::newRow("escaped") << "x & <y> \"z\" 'q'" << "x &amp; &lt;y&gt; &quot;z&quot; 'q'";
        QTest::newRow("entity escaped again") << "&lt;" << "&amp;lt;";
        const QString six = QString(600, 'x');
        QTest::newRow("600 stays") << six << six;
        QTest::newRow("601 is cut") << six + "y" << six + QChar(0x2026);
        // Each "e" plus combining accent is two UTF-16 units but one visible character. The 600
        // here are 1200 units, so a limit counted in units would cut this row halfway.
        QString combining;
        for (int i = 0; i < 600; ++i)
            combining += QStringLiteral("e\u0301");
        QTest::newRow("600 clusters stay") << combining << combining;
        QTest::newRow("601 clusters are cut") << combining + "z" << combining + QChar(0x2026);
        // 599 + 2 is 601 characters, so one "&" is dropped and the other becomes "&amp;". Escaping
        // first would give 609 characters, and a cut at 600 would split the entity.
        QTest::newRow("cut before escaping") << QString(599, 'x') + "&&" << QString(599, 'x') + "&amp;" + QChar(0x2026);
        // 300 + 3 + 299 is 602 characters before folding and 600 after it, so no ellipsis is
        // added.
        QTest::newRow("fold before cut") << QString(300, 'x') + "\n\n\n" + QString(299, 'y')
                                         << QString(300, 'x') + " " + QString(299, 'y');
    }
    void descriptions()
    {
        QFETCH(QString, description);
        QFETCH(QString, shown);
        QCOMPARE(availableSkillsPrompt({ makeSkill("s", description) }, "en"),
                 "<available_skills>\n" + entry("s", shown) + "\n</available_skills>\n" + kInstruction);
    }

    // Unlike a description, a name keeps its line break; only the markup characters are replaced.
    void namesAreEscapedNotFolded()
    {
        const QString block = availableSkillsPrompt({ makeSkill("a&b<\"c\">\nd", "x") }, "en");
        QVERIFY(block.contains("<name>a&amp;b&lt;&quot;c&quot;&gt;\nd</name>"));
    }

    void chineseDescriptions_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("hasZh");
        QTest::addColumn<bool>("hasHant");
        QTest::addColumn<QString>("shown");
        QTest::newRow("english never") << "en" << true << true << "Read";
        QTest::newRow("simplified") << "zh-Hans" << true << true << QStringLiteral("Read （中文：读取）");
        QTest::newRow("traditional") << "zh-Hant" << true << true << QStringLiteral("Read （中文：讀取）");
        // Without a traditional text the simplified one is used, inside the same brackets, rather
        // than none.
        QTest::newRow("traditional falls back") << "zh-Hant" << true << false << QStringLiteral("Read （中文：读取）");
        QTest::newRow("none") << "zh-Hans" << false << false << "Read";
    }
    void chineseDescriptions()
    {
        QFETCH(QString, language);
        QFETCH(bool, hasZh);
        QFETCH(bool, hasHant);
        QFETCH(QString, shown);
        Skill s = makeSkill("s", "Read");
        if (hasZh)
            s.descriptionZh = QStringLiteral("读取");
        if (hasHant)
            s.descriptionZhHant = QStringLiteral("讀取");
        QCOMPARE(availableSkillsPrompt({ s }, language),
                 "<available_skills>\n" + entry("s", shown) + "\n</available_skills>\n" + kInstruction);
    }

    // The name is escaped because it sits in an attribute, while the body is passed on untouched,
    // even where it contains the closing tag itself.
    void contentBlock()
    {
        QTemporaryDir root;
        const QString dir = writeSkill(root.path(), "pdf", "P&D<F>", "d", "# Use\n\nKeep <b>markup</b> and </skill_content>.");
        writeFile(dir, "scripts/run.py", "print()");
        writeFile(dir, "README.md", "r");
        // Only the manifest at the top of the folder is left out of the file list; one in a
        // subfolder is listed like any other file.
        writeFile(dir, "sub/SKILL.md", "nested");
        const std::optional<Skill> skill = parseSkillManifest(dir);
        QVERIFY(skill);
        QCOMPARE(skillContent(*skill),
                 "<skill_content name=\"P&amp;D&lt;F&gt;\">\n# Use\n\nKeep <b>markup</b> and </skill_content>.\n"
                 "</skill_content>\n\nSkill directory: "
                     + dir + "\nFiles (read with the `skill` tool's `file` argument): README.md, scripts/run.py, sub/SKILL.md");
    }

    void contentWithoutFrontMatterUsesWholeText()
    {
        QTemporaryDir root;
        writeFile(root.path(), "s/SKILL.md", "plain text\n");
        Skill s = makeSkill("s", "d");
        s.directory = root.path() + "/s";
        // The file's own final newline is kept and the block adds another, hence the empty line
        // before the closing tag.
        QCOMPARE(skillContent(s), "<skill_content name=\"s\">\nplain text\n\n</skill_content>\n\nSkill directory: "
                                      + s.directory + "\nFiles (read with the `skill` tool's `file` argument): none");
    }

    void directoryIsShownAsStored()
    {
        QTemporaryDir root;
        writeSkill(root.path(), "s", "s", "d", "body");
        Skill s = makeSkill("s", "d");
        // The "/./" would disappear if the path were normalised on its way into the text.
        s.directory = root.path() + "/./s";
        QVERIFY(skillContent(s).contains("Skill directory: " + root.path() + "/./s\n"));
        QVERIFY(skillContent(s).endsWith("argument): none"));
    }

    void filesList()
    {
        QTemporaryDir root;
        const QString dir = writeSkill(root.path(), "s", "s", "d");
        // Written from 40 down to 1, so the expected order cannot simply be the order of creation.
        // The two-digit padding makes text order equal number order.
        for (int i = 40; i >= 1; --i)
            writeFile(dir, QString("ref/%1.md").arg(i, 2, 10, QChar('0')), "x");
        writeFile(dir, ".dazirodav-origin", "/x");
        writeFile(dir, ".hidden/inner.md", "x");
        writeFile(dir, "A.md", "x");
        // Both links have names that sort between "A.md" and "ref/", so a listed link would also
        // push ref/01.md out of second place.
        QVERIFY(QFile::link(dir + "/A.md", dir + "/link.md"));
        QVERIFY(QFile::link(dir + "/ref", dir + "/linked-folder"));
        Skill s = makeSkill("s", "d");
        s.directory = dir;
        const QStringList files = s.files();
        QCOMPARE(files.size(), 30);
        QCOMPARE(files.first(), QString("A.md"));
        QCOMPARE(files.at(1), QString("ref/01.md"));
        QCOMPARE(files.last(), QString("ref/29.md"));
        for (const QString &f : files)
            QVERIFY2(!f.contains('.' + QString("dazirodav")) && !f.startsWith(".hidden") && !f.startsWith("link"),
                     qPrintable(f));
    }

    void filesOfMissingFolderIsEmpty()
    {
        Skill s = makeSkill("s", "d");
        s.directory = "/nonexistent/skill";
        QVERIFY(s.files().isEmpty());
    }

    void contentFailsWhenManifestIsGone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("write");
        QTest::newRow("removed") << QByteArray() << false;
        // The byte 0xff cannot occur in valid UTF-8, so the manifest exists here but cannot be
        // decoded.
        QTest::newRow("not utf-8") << QByteArray("---\ndescription: \xff\n---\n") << true;
    }
    void contentFailsWhenManifestIsGone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, write);
        QTemporaryDir root;
        if (write)
            writeFile(root.path(), "s/SKILL.md", bytes);
        Skill s = makeSkill("s", "d");
        s.directory = root.path() + "/s";
        QVERIFY_THROWS_EXCEPTION(LocalizedError, skillContent(s));
    }
};

HALVERN_TEST(SkillPromptsTest)
#include "SkillPromptsTest.moc"
