/*
 * Drives the mascot model through its setters and checks the phase, cue and mood it gives back.
 * init() builds a fresh clock, network monitor, ticker and model for each test, and cleanup()
 * takes them down again. A typical test calls show(), changes the state, advances the virtual
 * clock and bumps the ticker, since new parts in a reply are noticed on a tick and not when they
 * are set. Cues carry an id, which lets a test tell a repeated line from one that was merely left
 * standing.
 */
#include "TestRegistry.h"

#include "chat/controller/ChatStreamTicker.h"
#include "chat/mascot/ChatMascotModel.h"
#include "mascot/core/MascotTime.h"
#include "model/network/NetworkMonitor.h"
#include "model/records/MessageRecord.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "providers/APIError.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace halvern;

namespace {

// Reports nothing by itself: start() is empty, so the path changes only when a test calls
// report().
class FakePathWatcher : public NetworkPathWatcher {
    Q_OBJECT
public:
    void start() override {}
    void report(bool satisfied) { emit pathUpdated(satisfied); }
};

using C = ChatMascotPhase::Case;

} // namespace

// The chat mascot's view-model against a ticker, reply records and a fake network path, on a
// virtual clock.
class ChatMascotTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualMascotTime> time;
    // Is given a raw pointer to the clock, so it has to be gone before time is.
    std::unique_ptr<ScopedMascotTime> scope;
    // Not owned: the monitor takes the watcher over in init(), so this pointer is good only while
    // network exists.
    FakePathWatcher *watcher = nullptr;
    std::unique_ptr<NetworkMonitor> network;
    std::unique_ptr<ChatStreamTicker> ticker;
    std::unique_ptr<ChatMascotModel> mascot;
    // Keeps the records alive, since message() and setLatest() deal in raw pointers.
    QList<std::shared_ptr<MessageRecord>> messages;

    MessageRecord *message(MessageRole role, const QString &content = {}, bool isError = false, qint64 ageMs = 0)
    {
        auto record = std::make_shared<MessageRecord>(QUuid::createUuid(), role, content,
                                                      time->now().addMSecs(-ageMs), isError, nullptr);
        messages << record;
        return record.get();
    }
    ChatMascotModel &show()
    {
        mascot->appear();
        return *mascot;
    }
    void setOffline(bool offline)
    {
        watcher->report(!offline);
        // Runs the event loop until the monitor has taken the change over, so callers can check
        // the model right after.
        QTRY_COMPARE(network->isOffline(), offline);
    }
    std::optional<MascotLine> lastLine() const
    {
        // Empty both without a cue and for a cue without words; a test that must tell them apart
        // looks at cue() itself.
        return mascot->cue() ? mascot->cue()->line : std::nullopt;
    }
    static MascotLine line(const char *key, MascotMood mood) { return {localized(QString::fromLatin1(key)), mood}; }

private slots:
    void init()
    {
        // The clock goes in before the objects it times, and stands still until a test advances
        // it.
        time = std::make_unique<ManualMascotTime>(QDateTime(QDate(2026, 3, 2), QTime(12, 0)).toMSecsSinceEpoch());
        scope = std::make_unique<ScopedMascotTime>(time.get());
        auto fake = std::make_unique<FakePathWatcher>();
        watcher = fake.get();
        network = std::make_unique<NetworkMonitor>(std::move(fake));
        ticker = std::make_unique<ChatStreamTicker>();
        mascot = std::make_unique<ChatMascotModel>(nullptr, network.get());
        mascot->setTicker(ticker.get());
    }
    void cleanup()
    {
        // The model was given raw pointers to the network and the ticker, so it goes first; the
        // clock goes last, after the scope that points to it.
        mascot.reset();
        ticker.reset();
        network.reset();
        messages.clear();
        scope.reset();
        time.reset();
        UserDefaults::standard().remove(ChatMascotModel::showsMascotKey);
    }

    void toolNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tool");
        // Names match whole and by case: "Read" and "mcp__files__read" both count as other, though
        // "read" is a file tool.
        const QList<std::pair<const char *, ChatMascotTool>> table{
            {"webfetch", ChatMascotTool::web},        {"read", ChatMascotTool::files},
            {"glob", ChatMascotTool::files},          {"grep", ChatMascotTool::files},
            {"list", ChatMascotTool::files},          {"edit", ChatMascotTool::edit},
            {"write", ChatMascotTool::edit},          {"shell", ChatMascotTool::shell},
            {"generate_image", ChatMascotTool::media}, {"generate_video", ChatMascotTool::media},
            {"list_media_models", ChatMascotTool::media}, {"task", ChatMascotTool::helper},
            {"todowrite", ChatMascotTool::plan},      {"mcp__files__read", ChatMascotTool::other},
            {"Read", ChatMascotTool::other},          {"", ChatMascotTool::other}};
        // The enum travels as an int, which QTest can store and print without the type being
        // registered.
        for (const auto &[name, tool] : table)
            QTest::newRow(*name ? name : "empty") << QString::fromLatin1(name) << int(tool);
    }
    void toolNames()
    {
        QFETCH(QString, name);
        QFETCH(int, tool);
        QCOMPARE(int(chatMascotTool(name)), tool);
    }

    void phaseOfTheRun_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("phase");
        QTest::newRow("not sending") << "idle" << "idle";
        QTest::newRow("no reply yet") << "none" << "waiting";
        QTest::newRow("user last") << "user" << "waiting";
        QTest::newRow("empty text part") << "emptyText" << "waiting";
        QTest::newRow("text part") << "text" << "writing";
        QTest::newRow("reasoning part") << "reasoning" << "thinking";
        QTest::newRow("tool result") << "result" << "thinking";
        QTest::newRow("tool call grep") << "grep" << "tool.files";
        QTest::newRow("tool call mcp") << "mcp" << "tool.other";
        QTest::newRow("no parts, content") << "content" << "writing";
        QTest::newRow("no parts, empty") << "empty" << "waiting";
        QTest::newRow("parts that do not decode") << "garbage" << "writing";
        QTest::newRow("permission wins") << "permission" << "permission";
    }
    void phaseOfTheRun()
    {
        QFETCH(QString, setup);
        QFETCH(QString, phase);
        mascot->setIsSending(setup != "idle");
        // Stays null for "idle" and "none", so setLatest() is also tried with no reply at all.
        MessageRecord *reply = nullptr;
        if (setup == "user")
            reply = message(MessageRole::user, "hi");
        else if (setup != "none" && setup != "idle")
            reply = message(MessageRole::assistant, setup == "content" || setup == "garbage" ? "Some text" : "");
        if (setup == "emptyText")
            reply->setParts({MessagePart(QString())});
        // The last part decides: reasoning followed by text is writing, and below, a call followed
        // by its result is thinking again.
        if (setup == "text")
            reply->setParts({MessagePart(ReasoningPart{"hm"}), MessagePart(QStringLiteral("Answer"))});
        if (setup == "reasoning")
            reply->setParts({MessagePart(ReasoningPart{"hm"})});
        if (setup == "result")
            reply->setParts({MessagePart(ToolCallPart{"1", "shell", "{}"}), MessagePart(ToolResultPart{"1", "ok"})});
        if (setup == "grep")
            reply->setParts({MessagePart(ToolCallPart{"1", "grep", "{}"})});
        if (setup == "mcp")
            reply->setParts({MessagePart(ToolCallPart{"1", "mcp__srv__x", "{}"})});
        // Nine bytes, one control byte and eight characters, that are no valid parts data. The
        // phase then rests on the content, "Some text", which gives writing.
        if (setup == "garbage")
            reply->setPartsData(QByteArray("\x01not json", 9));
        if (setup == "permission")
            mascot->setNeedsPermission(true);
        mascot->setLatest(reply);
        // Asks for the phase directly, as the mascot has not appeared here and no tick has sampled
        // it.
        QCOMPARE(mascot->currentPhase().name(), phase);
    }

    void ticksAreSampledAtMostEveryFourTenths()
    {
        auto &m = show();
        MessageRecord *reply = message(MessageRole::assistant);
        reply->setParts({MessagePart(ReasoningPart{"hm"})});
        // The reply is set before the run starts, so the sample forced by setIsSending() already
        // finds the reasoning part.
        m.setLatest(reply);
        m.setIsSending(true); // forced sample
        QCOMPARE(m.phase().which, C::thinking);
        reply->setParts({MessagePart(ReasoningPart{"hm"}), MessagePart(QStringLiteral("Hi"))});
        // Times count from the forced sample: a bump at 300 ms comes inside the 400 ms gap and is
        // lost. At 400 ms nothing catches up on it, and the next bump, at 500 ms, samples the
        // text.
        time->advance(300);
        ticker->bump();
        QCOMPARE(m.phase().which, C::thinking); // dropped, not deferred
        time->advance(100);
        QCOMPARE(m.phase().which, C::thinking);
        time->advance(100);
        ticker->bump();
        QCOMPARE(m.phase().which, C::writing);
    }

    void captionsOncePerRunAndWaitingOnlyWhenItLasts()
    {
        auto &m = show();
        MessageRecord *user = message(MessageRole::user, "do it");
        m.setLatest(user);
        m.setIsSending(true);
        QCOMPARE(m.phase().which, C::waiting);
        QVERIFY(!m.cue());
        // The waiting caption is due at 1500 ms: one millisecond earlier there is still no cue.
        time->advance(1499);
        QVERIFY(!m.cue());
        time->advance(1);
        QCOMPARE(*lastLine(), line("mascot.phase.waiting", MascotMood::thinking));
        // A tool call: captioned at once, a later call of the same kind not again.
        MessageRecord *reply = message(MessageRole::assistant);
        reply->setParts({MessagePart(ToolCallPart{"1", "grep", "{}"})});
        m.setLatest(reply);
        // Steps over the 400 ms sampling gap, inside which a bump would be dropped.
        time->advance(500);
        ticker->bump();
        QCOMPARE(*lastLine(), line("mascot.phase.files", MascotMood::working));
        // A second caption for files would have the same text, so only the id can show that none
        // was given.
        const qint64 id = m.cue()->id;
        reply->setParts({MessagePart(ToolCallPart{"1", "grep", "{}"}), MessagePart(ToolResultPart{"1", "x"})});
        time->advance(500);
        ticker->bump();
        QCOMPARE(m.phase().which, C::thinking);
        time->advance(500); // thinking ends before 1.5 s: no caption
        reply->setParts({MessagePart(ToolCallPart{"1", "grep", "{}"}), MessagePart(ToolResultPart{"1", "x"}),
                         MessagePart(ToolCallPart{"2", "read", "{}"})});
        ticker->bump();
        QCOMPARE(m.phase(), ChatMascotPhase::using_(ChatMascotTool::files));
        // Twice the 1500 ms delay, so a caption still pending from the waiting or thinking phase
        // would have come by now.
        time->advance(3000);
        QCOMPARE(m.cue()->id, id);
        // Media has its own caption.
        reply->setParts({MessagePart(ToolCallPart{"3", "generate_image", "{}"})});
        ticker->bump();
        QCOMPARE(*lastLine(), line("mascot.phase.media", MascotMood::happy));
    }

    void permissionIsCaptionedEveryTimeEvenOutsideARun()
    {
        auto &m = show();
        m.setNeedsPermission(true);
        QCOMPARE(m.phase().which, C::permission);
        QCOMPARE(*lastLine(), line("mascot.phase.permission", MascotMood::surprised));
        QCOMPARE(m.baseMood(), MascotMood::surprised);
        QVERIFY(!m.canDoze());
        const qint64 first = m.cue()->id;
        m.setNeedsPermission(false);
        m.setNeedsPermission(true);
        // Exactly one more: withdrawing the request gives no cue, asking again gives one.
        QCOMPARE(m.cue()->id, first + 1);
    }

    void runEnd_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("key"); // empty: the wordless happy cue
        QTest::addColumn<int>("mood");
        // The first two rows sit on either side of the limit: at 20 s the end gets words, a tenth
        // of a second earlier only a happy mood.
        QTest::newRow("19.9 s") << qint64(19900) << "Done" << false << "" << int(MascotMood::happy);
        QTest::newRow("20 s") << qint64(20000) << "Done" << false << "mascot.phase.doneLong" << int(MascotMood::happy);
        // Stopping is an error record too, told from a failure by its localized text, so it
        // surprises instead of making the mascot cry.
        QTest::newRow("stopped, long") << qint64(30000) << localized("chat.stopped") << true << "mascot.phase.stopped"
                                       << int(MascotMood::surprised);
        QTest::newRow("timeout") << qint64(1000) << APIError(APIError::Case::timeout).errorDescription() << true
                                 << "mascot.phase.offline" << int(MascotMood::offline);
        QTest::newRow("network off") << qint64(1000) << localized("chat.error.networkOff") << true
                                     << "mascot.phase.offline" << int(MascotMood::offline);
        QTest::newRow("other error") << qint64(1000) << "HTTP 500" << true << "mascot.phase.error"
                                     << int(MascotMood::crying);
    }
    void runEnd()
    {
        QFETCH(qint64, durationMs);
        QFETCH(QString, content);
        QFETCH(bool, isError);
        QFETCH(QString, key);
        QFETCH(int, mood);
        auto &m = show();
        // The mascot is already showing, so it sees the run begin and can measure how long it
        // took.
        m.setIsSending(true);
        MessageRecord *reply = message(MessageRole::assistant, content, isError);
        m.setLatest(reply);
        time->advance(durationMs);
        m.setIsSending(false);
        QCOMPARE(m.phase().which, C::idle);
        QVERIFY(m.cue());
        if (key.isEmpty()) {
            QVERIFY(!m.cue()->line);
            QCOMPARE(int(m.cue()->mood), mood);
        } else {
            // The extra parentheses keep the commas of the braced value from splitting the macro's
            // arguments.
            QCOMPARE(*lastLine(), (MascotLine{localized(key), MascotMood(mood)}));
        }
    }

    void runSeenMidwayNeverEndsWithTheLongLine()
    {
        // The run starts before the mascot appears, so its length is unknown: 60 s is three times
        // the limit for the long line, yet the end stays wordless.
        mascot->setIsSending(true);
        show();
        QCOMPARE(mascot->phase().which, C::waiting);
        time->advance(60000);
        mascot->setIsSending(false);
        QVERIFY(!mascot->cue()->line);
    }

    void recentErrorOnShowing_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("reacts");
        QTest::newRow("6 s old") << qint64(6000) << false;
        QTest::newRow("2 s old") << qint64(2000) << true;
    }
    void recentErrorOnShowing()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, reacts);
        // Set before show(), so the error is found on appearing and not as one that just arrived.
        mascot->setLatest(message(MessageRole::assistant, "boom", true, ageMs));
        show();
        QCOMPARE(mascot->cue().has_value(), reacts);
        if (reacts)
            QCOMPARE(*lastLine(), line("mascot.phase.error", MascotMood::crying));
    }

    void errorReplyArrivingOutsideARun()
    {
        auto &m = show();
        m.setLatest(message(MessageRole::assistant, "refused", true));
        QCOMPARE(*lastLine(), line("mascot.phase.error", MascotMood::crying));
        // Offline turns any error into the offline line.
        setOffline(true);
        // Going offline has already given a line of its own, so seeing the error's offline line
        // here proves that the new record caused it.
        m.setLatest(message(MessageRole::assistant, "refused", true));
        QCOMPARE(*lastLine(), line("mascot.phase.offline", MascotMood::offline));
    }

    void networkChangesOutsideARun()
    {
        auto &m = show();
        m.setHasModel(false);
        QCOMPARE(m.tips().size(), 1);
        setOffline(true);
        QCOMPARE(*lastLine(), line("mascot.net.lost", MascotMood::offline));
        QCOMPARE(m.baseMood(), MascotMood::offline);
        const auto tips = m.tips();
        QCOMPARE(tips.size(), 2);
        QCOMPARE(tips[0], (MascotLineGroup{line("mascot.phase.offline", MascotMood::offline)}));
        QCOMPARE(tips[1], (MascotLineGroup{line("mascot.tip.noModel", MascotMood::thinking)}));
        setOffline(false);
        QCOMPARE(*lastLine(), line("mascot.net.back", MascotMood::happy));
        // During a run nothing is said.
        m.setIsSending(true);
        const qint64 id = m.cue()->id;
        setOffline(true);
        QCOMPARE(m.cue()->id, id);
    }

    void baseMoodBusyLinesAndDozing()
    {
        auto &m = show();
        QCOMPARE(m.baseMood(), MascotMood::idle);
        QVERIFY(m.canDoze());
        QVERIFY(m.busyLines().isEmpty());
        m.setIsTyping(true);
        QCOMPARE(m.baseMood(), MascotMood::happy);
        QVERIFY(!m.canDoze());
        m.setIsTyping(false);
        m.setIsSending(true);
        QCOMPARE(m.baseMood(), MascotMood::thinking);
        QVERIFY(!m.canDoze());
        QCOMPARE(m.busyLines(), (QList<MascotLine>{line("mascot.busy1", MascotMood::working),
                                                   line("mascot.busy2", MascotMood::working),
                                                   line("mascot.busy3", MascotMood::proud)}));
        MessageRecord *reply = message(MessageRole::assistant);
        reply->setParts({MessagePart(QStringLiteral("text"))});
        m.setLatest(reply);
        time->advance(500);
        ticker->bump();
        QCOMPARE(m.baseMood(), MascotMood::working);
    }

    void showsMascotFollowsThePreference()
    {
        QVERIFY(mascot->showsMascot());
        QSignalSpy spy(mascot.get(), &ChatMascotModel::showsMascotChanged);
        // No event loop runs before the checks, so the model has to hear of the change within this
        // call.
        UserDefaults::standard().setBool(ChatMascotModel::showsMascotKey, false);
        QVERIFY(!mascot->showsMascot());
        QCOMPARE(spy.count(), 1);
    }

    void everyLineHasItsText()
    {
        UserDefaults::standard().setString("app_language", "en");
        QStringList keys{"mascot.phase.doneLong", "mascot.phase.stopped", "mascot.phase.offline",
                         "mascot.phase.error", "mascot.net.lost", "mascot.net.back", "mascot.tip.noModel"};
        // Walks both enums by number, which relies on permission and other being their last
        // values; one added behind them would be left out. Phases without a caption give nothing
        // and are passed over.
        for (int c = 0; c <= int(C::permission); ++c)
            for (int t = 0; t <= int(ChatMascotTool::other); ++t)
                if (const auto entry = ChatMascotModel::caption({C(c), ChatMascotTool(t)}))
                    keys << entry->first;
        for (const QString &key : keys)
            QVERIFY2(localized(key) != key, qPrintable(key));
        mascot->setIsSending(true);
        for (const MascotLine &line : mascot->busyLines())
            QVERIFY2(!line.text.startsWith("mascot."), qPrintable(line.text));
        UserDefaults::standard().remove("app_language");
    }

    void aGoneMascotsCaptionTimerChangesNothing()
    {
        show();
        mascot->setIsSending(true);
        // Makes sure that the waiting caption's timer is really running; otherwise the count of
        // zero below would prove nothing.
        QVERIFY(time->pendingTimers() > 0);
        mascot.reset();
        QCOMPARE(time->pendingTimers(), 0);
        time->advance(5000);
    }
};

HALVERN_TEST(ChatMascotTest)
#include "ChatMascotTest.moc"
