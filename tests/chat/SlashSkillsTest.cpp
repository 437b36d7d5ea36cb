#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/controller/SlashSkillMatches.h"
#include "chat/screen/ComposerActions.h"

#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <atomic>

using namespace halvern;
using namespace halvern::test;

namespace {

Skill skillNamed(const QString &name)
{
    Skill skill;
    skill.name = name;
    skill.description = QStringLiteral("About ") + name;
    return skill;
}

QList<Skill> skillsNamed(const QStringList &names)
{
    QList<Skill> out;
    for (const QString &name : names)
        out.append(skillNamed(name));
    return out;
}

QStringList namesOf(const QList<Skill> &skills)
{
    QStringList out;
    for (const Skill &skill : skills)
        out.append(skill.name);
    return out;
}

// Library order: a skill that only contains "re" comes before the one that starts with it.
const QStringList kLibrary{QStringLiteral("code-review"), QStringLiteral("docx"), QStringLiteral("pdf"),
                           QStringLiteral("pptx"), QStringLiteral("review"), QStringLiteral("Web-Research"),
                           QStringLiteral("xlsx"), QStringLiteral("brand"), QStringLiteral("canvas"),
                           QStringLiteral("slack")};

// Counts readings of the library and where they ran; `gate`, when set, holds each reading.
struct CountingLibrary {
    QList<Skill> skills = skillsNamed(kLibrary);
    std::atomic<int> readings{0};
    std::atomic<bool> readOnMainThread{false};
    std::shared_ptr<QSemaphore> gate;

    std::function<QList<Skill>()> loader()
    {
        return [this] {
            ++readings;
            if (QThread::currentThread() == qApp->thread())
                readOnMainThread = true;
            if (gate)
                gate->acquire();
            return skills;
        };
    }
};

// A screen over the fixture's conversation whose skill library is `library`.
std::unique_ptr<ChatView> viewWith(ChatFixture &f, CountingLibrary &library)
{
    ChatEnvironment env = f.environment();
    env.enabledSkills = library.loader();
    return std::make_unique<ChatView>(f.context, f.conversation, env);
}

void writeSkillFolder(const QString &root, const QString &name)
{
    QDir().mkpath(root + QLatin1Char('/') + name);
    QFile file(root + QLatin1Char('/') + name + QStringLiteral("/SKILL.md"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("---\nname: %1\ndescription: About %1\n---\nDo it.\n").arg(name).toUtf8());
}

} // namespace

// The composer's skill command completion: which skills a draft offers, when the library is
// read, and what Return and a pick do with the draft.
class SlashSkillsTest : public QObject {
    Q_OBJECT

private slots:
    void matches_data()
    {
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        QTest::newRow("slash alone: the first 8 in library order")
            << kLibrary << "/" << kLibrary.mid(0, 8);
        QTest::newRow("prefix matches before contains matches")
            << kLibrary << "/re" << QStringList{"review", "code-review", "Web-Research"};
        QTest::newRow("capitals find lower-case names")
            << kLibrary << "/REV" << QStringList{"review", "code-review"};
        QTest::newRow("lower case finds capitalised names")
            << kLibrary << "/web" << QStringList{"Web-Research"};
        QTest::newRow("contains only") << kLibrary << "/lsx" << QStringList{"xlsx"};
        QTest::newRow("nothing matches") << kLibrary << "/zzz" << none;
        QTest::newRow("space after the command") << kLibrary << "/review " << none;
        QTest::newRow("space inside") << kLibrary << "/re view" << none;
        QTest::newRow("line break") << kLibrary << "/review\n" << none;
        QTest::newRow("tab") << kLibrary << "/re\tv" << none;
        QTest::newRow("no-break space") << kLibrary << QStringLiteral("/re\u00A0") << none;
        QTest::newRow("no slash") << kLibrary << "review" << none;
        QTest::newRow("slash not first") << kLibrary << " /review" << none;
        QTest::newRow("empty draft") << kLibrary << "" << none;
        QTest::newRow("empty library") << QStringList{} << "/" << none;
        // Ten contain "a", three start with it: those three lead, then library order, cut to 8.
        QTest::newRow("more than 8: prefix first, then cut")
            << QStringList{"ba", "ca", "da", "ea", "fa", "ga", "ab", "ha", "ac", "ia", "ad", "ja"} << "/a"
            << QStringList{"ab", "ac", "ad", "ba", "ca", "da", "ea", "fa"};
    }
    void matches()
    {
        QFETCH(QStringList, library);
        QFETCH(QString, draft);
        QFETCH(QStringList, expected);
        QCOMPARE(namesOf(SlashSkills::matches(draft, skillsNamed(library))), expected);
    }

    // The library is read off the main thread once per command, and dropped when the draft
    // stops being a command.
    void theLibraryIsReadOncePerCommand()
    {
        ChatFixture f;
        CountingLibrary library;
        auto view = viewWith(f, library);
        QSignalSpy loaded(view.get(), &ChatView::slashSkillsChanged);

        view->setDraft(QStringLiteral("Hello"));
        QTest::qWait(20);
        QCOMPARE(library.readings.load(), 0);

        view->setDraft(QStringLiteral("/"));
        QTRY_COMPARE(view->slashSkills().size(), kLibrary.size());
        view->setDraft(QStringLiteral("/r"));
        view->setDraft(QStringLiteral("/re"));
        QCOMPARE(namesOf(view->slashSkillMatches()), (QStringList{"review", "code-review", "Web-Research"}));
        view->setDraft(QStringLiteral("/review please"));
        QVERIFY(view->slashSkillMatches().isEmpty());
        QCOMPARE(view->slashSkills().size(), kLibrary.size());
        QCOMPARE(library.readings.load(), 1);
        QVERIFY(!library.readOnMainThread);

        view->setDraft(QStringLiteral("review"));
        QVERIFY(view->slashSkills().isEmpty());
        view->setDraft(QStringLiteral("/p"));
        QTRY_COMPARE(view->slashSkills().size(), kLibrary.size());
        QCOMPARE(library.readings.load(), 2);
        QCOMPARE(namesOf(view->slashSkillMatches()), (QStringList{"pdf", "pptx"}));
        QCOMPARE(loaded.size(), 3); // filled, emptied, filled
    }

    // Keystrokes while the library is being read start no second reading; a reading that ends
    // after the user left the command leaves the list empty.
    void aReadingOutlivedByTheCommandIsDropped()
    {
        ChatFixture f;
        CountingLibrary library;
        library.gate = std::make_shared<QSemaphore>();
        auto view = viewWith(f, library);

        view->setDraft(QStringLiteral("/"));
        view->setDraft(QStringLiteral("/r"));
        QTRY_COMPARE(library.readings.load(), 1);
        view->setDraft(QStringLiteral("Never mind"));
        QSignalSpy changed(view.get(), &ChatView::slashSkillsChanged);
        library.gate->release();
        QTest::qWait(100);
        QVERIFY(view->slashSkills().isEmpty());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(library.readings.load(), 1);

        // The next command reads again.
        library.gate->release();
        view->setDraft(QStringLiteral("/"));
        QTRY_COMPARE(view->slashSkills().size(), kLibrary.size());
        QCOMPARE(library.readings.load(), 2);
    }

    // An empty library is read once per command too, not again at every keystroke.
    void anEmptyLibraryIsReadOncePerCommand()
    {
        ChatFixture f;
        CountingLibrary library;
        library.skills.clear();
        auto view = viewWith(f, library);
        view->setDraft(QStringLiteral("/"));
        QTRY_COMPARE(library.readings.load(), 1);
        QTest::qWait(20);
        for (const char *draft : {"/r", "/re", "/rev"})
            view->setDraft(QLatin1String(draft));
        QTest::qWait(50);
        QCOMPARE(library.readings.load(), 1);
        QVERIFY(view->slashSkillMatches().isEmpty());
        view->setDraft(QString());
        view->setDraft(QStringLiteral("/"));
        QTRY_COMPARE(library.readings.load(), 2);
    }

    // The screen closing while the library is read is harmless.
    void aScreenClosedDuringTheReading()
    {
        ChatFixture f;
        CountingLibrary library;
        library.gate = std::make_shared<QSemaphore>();
        auto view = viewWith(f, library);
        view->setDraft(QStringLiteral("/"));
        QTRY_COMPARE(library.readings.load(), 1);
        view.reset();
        library.gate->release();
        QTest::qWait(50);
    }

    // With no library of its own the screen reads the skill folders; switched-off skills are
    // not offered.
    void disabledSkillsAreNotOffered()
    {
        QTemporaryDir builtin;
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", builtin.path().toUtf8());
        for (const char *name : {"pdf", "pptx", "review"})
            writeSkillFolder(builtin.path(), QString::fromLatin1(name));
        Skill::setEnabled(false, QStringLiteral("PPTX"));
        ChatFixture f;
        auto view = f.makeView();
        view->setDraft(QStringLiteral("/p"));
        QTRY_COMPARE(namesOf(view->slashSkills()), (QStringList{"pdf", "review"}));
        QCOMPARE(namesOf(view->slashSkillMatches()), QStringList{"pdf"});
        Skill::setEnabled(true, QStringLiteral("pptx"));
        qunsetenv("HALVERN_BUILTIN_SKILLS_DIR");
    }

    // Return: composing belongs to the input method; suggestions complete the first one and
    // send nothing; otherwise it sends what it can.
    void returnCompletesBeforeItSends_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("sent");
        QTest::newRow("partial name") << "/re" << false << "/review " << false;
        QTest::newRow("capitals") << "/PD" << false << "/pdf " << false;
        QTest::newRow("slash alone") << "/" << false << "/code-review " << false;
        QTest::newRow("full name") << "/review" << false << "/review " << false;
        QTest::newRow("during an input-method composition") << "/re" << true << "/re" << false;
        QTest::newRow("no skill matches") << "/zzz" << false << "" << true;
        QTest::newRow("command with a request") << "/review this" << false << "" << true;
    }
    void returnCompletesBeforeItSends()
    {
        QFETCH(QString, draft);
        QFETCH(bool, composing);
        QFETCH(QString, after);
        QFETCH(bool, sent);
        ChatFixture f;
        CountingLibrary library;
        auto view = viewWith(f, library);
        ComposerActions actions;
        actions.setView(view.get());
        view->setDraft(QStringLiteral("/"));
        QTRY_VERIFY(!view->slashSkills().isEmpty());
        view->setDraft(draft);
        QCOMPARE(actions.submit(composing), sent);
        QCOMPARE(view->draft(), after);
        QCOMPARE(view->lastSendTask().has_value(), sent);
        if (sent) {
            QTRY_VERIFY(view->lastSendTask()->isFinished());
            QTRY_VERIFY(!view->isGenerating());
            QCOMPARE(f.turns->started, 1);
            return;
        }
        // A completed command offers nothing more, so the second Return sends it.
        if (after.endsWith(QLatin1Char(' '))) {
            QVERIFY(actions.slashSkillMatches().isEmpty());
            QVERIFY(actions.submit(false));
            QTRY_VERIFY(view->lastSendTask()->isFinished());
            QTRY_VERIFY(!view->isGenerating());
            QCOMPARE(f.turns->started, 1);
            QCOMPARE(f.turns->requests.at(0).history.last()->content().trimmed(), after.trimmed());
        }
    }

    // A pick completes that skill's command and keeps the composer focused; the menu offers
    // name and raw description, and only suggested skills can be picked.
    void pickCompletesTheCommand()
    {
        ChatFixture f;
        CountingLibrary library;
        library.skills.first().descriptionZh = QStringLiteral("审查代码");
        auto view = viewWith(f, library);
        ComposerActions actions;
        actions.setView(view.get());
        QSignalSpy matchesChanged(&actions, &ComposerActions::slashSkillMatchesChanged);
        view->setDraft(QStringLiteral("/rev"));
        QTRY_COMPARE(actions.slashSkillMatches().size(), 2);
        QVERIFY(!matchesChanged.isEmpty());
        const QVariantMap second = actions.slashSkillMatches().at(1).toMap();
        QCOMPARE(second.value("name").toString(), QStringLiteral("code-review"));
        QCOMPARE(second.value("description").toString(), QStringLiteral("About code-review"));

        actions.pickSlashSkill(QStringLiteral("pdf")); // not suggested for "/rev"
        QCOMPARE(view->draft(), QStringLiteral("/rev"));
        QVERIFY(!view->isComposerFocused());

        actions.pickSlashSkill(QStringLiteral("code-review"));
        QCOMPARE(view->draft(), QStringLiteral("/code-review "));
        QVERIFY(view->isComposerFocused());
        QVERIFY(actions.slashSkillMatches().isEmpty());
        QCOMPARE(f.turns->started, 0);
    }
};

HALVERN_TEST(SlashSkillsTest)
#include "SlashSkillsTest.moc"
