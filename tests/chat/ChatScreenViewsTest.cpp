#include "CardKeys.h"
#include "ChatTestSupport.h"
#include "PermissionFixture.h"
#include "QuickItems.h"
#include "OffscreenQml.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"

#include "chat/ChatTypography.h"
#include "chat/markdown/MarkdownBlock.h"
#include "model/store/Record.h"
#include "platform/async/TaskHandle.h"
#include "platform/i18n/Localization.h"

#include <QFile>
#include <QWheelEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
// The model menu shows the provider's symbol of the settings.
Q_IMPORT_QML_PLUGIN(Halvern_SettingsPlugin)

using namespace halvern;
using namespace halvern::test;

namespace {

// Types `text` into the window's focused item, one key at a time.
void typeText(QWindow *window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// A reply of `words` words in pieces of a few words, streamed with a pause between pieces.
fakes::FakeReply longStreamedReply(int words, std::chrono::milliseconds pause, QString *fullText)
{
    fakes::ChatScript script;
    std::string text;
    for (int i = 0; i < words; ++i) {
        std::string piece = (i % 40 == 39) ? "word.\n\n" : "word ";
        text += piece;
        script.text.push_back(piece);
    }
    *fullText = QString::fromStdString(text).trimmed();
    fakes::FakeReply reply = fakes::ProviderFake::chatCompletionsStream(script);
    for (fakes::FakeChunk &chunk : reply.chunks)
        chunk.delay = pause;
    return reply;
}

// A Markdown reply (headings, lists, a table, code) of about `sections` screens in pieces of a
// few characters, so pieces end inside words, markers and fences.
fakes::FakeReply markdownStreamedReply(int sections, std::chrono::milliseconds pause, QString *fullText)
{
    std::string text;
    for (int i = 0; i < sections; ++i)
        text += "## Part " + std::to_string(i) + "\n\nThe loader reads **every** file and `merges` them.\n\n"
                "- arrays are replaced\n  - nested too\n1. read\n2. merge\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n"
                "```python\nx = " + std::to_string(i) + "\nprint(x)\n```\n\n> quoted\n\n";
    text += "The last words of the reply.";
    fakes::ChatScript script;
    for (size_t at = 0; at < text.size(); at += 7)
        script.text.push_back(text.substr(at, 7));
    *fullText = QString::fromStdString(text);
    fakes::FakeReply reply = fakes::ProviderFake::chatCompletionsStream(script);
    for (fakes::FakeChunk &chunk : reply.chunks)
        chunk.delay = pause;
    return reply;
}

// The fixture's conversation on the loopback `server`, answered by the real agent runner.
std::unique_ptr<ChatView> loopbackChat(ChatFixture &f, const fakes::FakeHttpServer &server)
{
    f.provider->setBaseURL(server.baseUrl() + QStringLiteral("/v1"));
    f.context->save();
    ChatEnvironment env = f.environment();
    env.runFactory = agentRunFactory();
    return std::make_unique<ChatView>(f.context, f.conversation, env);
}

// The chat screen of a fixture's conversation, offscreen in a window of its own.
struct Screen : OffscreenQml {
    bool load(ChatView *view, QSize size = {800, 640}, ChatTypographySource *typography = nullptr)
    {
        QVariantMap properties{{QStringLiteral("view"), QVariant::fromValue(view)}};
        if (typography)
            properties.insert(QStringLiteral("typography"), QVariant::fromValue(typography));
        return OffscreenQml::load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"), properties, size);
    }

    QQuickItem *item(const QString &name) const { return findItem(root, name); }
    // Parts the screen does not show may not be made at all.
    bool shows(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }

    // The list's visible end is at its content's end (within the follow tolerance of 12).
    bool listAtEnd() const
    {
        QQuickItem *list = item(QStringLiteral("messageList"));
        const double end = list->property("contentHeight").toDouble() + list->property("bottomMargin").toDouble();
        const double shown = list->property("contentY").toDouble() - list->property("originY").toDouble() + list->height();
        return shown >= end - 12;
    }
};

} // namespace

class ChatScreenViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ChatView *>();
    }
    // Every warning printed while a screen lives fails the test.
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup() { m_log.reset(); }

    // The conversation's views are made while the start page shows, once the window has stood a
    // moment, and kept: opening a conversation then fills them instead of making them, and going
    // back to the start page does not throw them away.
    void theConversationViewsAreMadeAheadAndKept()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
        auto blank = f.makeView();
        Screen screen;
        QVERIFY(screen.load(blank.get()));
        QTRY_VERIFY(screen.shows(QStringLiteral("startPage")));
        QTRY_VERIFY_WITH_TIMEOUT(screen.item(QStringLiteral("messageList")) != nullptr, 3000);
        QQuickItem *list = screen.item(QStringLiteral("messageList"));
        QVERIFY(!screen.shows(QStringLiteral("conversationContent")));
        // Made out of sight, they leave the start page's composer the focus.
        QQuickItem *focused = screen.root->window()->activeFocusItem();
        QVERIFY(focused && screen.item(QStringLiteral("startPage"))->isAncestorOf(focused));
        QVERIFY(blank->isComposerFocused());

        auto *other = f.context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("Earlier"), f.provider->id(), QStringLiteral("vision"),
            QStringLiteral("medium"), QString(), f.at(1), f.at(1)));
        for (const MessageRole role : {MessageRole::user, MessageRole::assistant})
            f.context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), role, QStringLiteral("Hello there"),
                                                              f.at(2), false, other));
        QVERIFY(f.context->save());
        auto filled = std::make_unique<ChatView>(f.context, other, f.environment());
        screen.root->setProperty("view", QVariant::fromValue(filled.get()));
        QTRY_VERIFY(screen.shows(QStringLiteral("conversationContent")));
        QCOMPARE(screen.item(QStringLiteral("messageList")), list);
        QTRY_COMPARE(list->property("count").toInt(), 2);

        screen.root->setProperty("view", QVariant::fromValue(blank.get()));
        QTRY_VERIFY(screen.shows(QStringLiteral("startPage")));
        QCOMPARE(screen.item(QStringLiteral("messageList")), list);
    }

    // An empty chat shows the start page; in code mode the list's slot shows the empty state,
    // which offers the settings while no model is ready.
    void anEmptyChatShowsTheStartPage_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("provider");
        QTest::addColumn<bool>("startPage");
        QTest::newRow("chat mode") << "chat" << true << true;
        QTest::newRow("code mode") << "code" << true << false;
        QTest::newRow("code mode, no model") << "code" << false << false;
    }
    void anEmptyChatShowsTheStartPage()
    {
        QFETCH(QString, mode);
        QFETCH(bool, provider);
        QFETCH(bool, startPage);
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode);
        f.provider->setIsEnabled(provider);
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QTest::qWait(30);
        QCOMPARE(screen.shows(QStringLiteral("startPage")), startPage);
        QCOMPARE(screen.shows(QStringLiteral("conversationContent")), !startPage);
        QCOMPARE(screen.shows(QStringLiteral("emptyState")), !startPage);
        // The start page's composer takes the focus.
        if (startPage)
            QTRY_VERIFY(view->isComposerFocused());
        if (!startPage) {
            const QString description = screen.item(QStringLiteral("emptyStateDescription"))->property("text").toString();
            QCOMPARE(description, localized(provider ? QStringLiteral("chat.empty.localOnly") : QStringLiteral("chat.empty.noModel")));
            auto *configure = screen.item(QStringLiteral("emptyStateConfigure"));
            QCOMPARE(configure->isVisible(), !provider);
            if (!provider) {
                QMetaObject::invokeMethod(configure, "clicked");
                QCOMPARE(f.defaults.stringOr(QStringLiteral("active_tab"), QString()), QStringLiteral("settings"));
            }
        }
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The start card's soft shadow is drawn by an item of ours: the effects module it once took
    // brought Qt's shader compiler into memory (7 MB) for one shadow.
    void theStartCardsShadowLoadsNoShaderCompiler()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QTRY_VERIFY(screen.item(QStringLiteral("cardShadow")));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libQt6ShaderTools"));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The messages are set in the chat typography the screen is given, and follow its changes:
    // the chat font chosen in the settings reaches every message shown.
    void theMessagesFollowTheChatTypography()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Question"));
        f.addMessage(MessageRole::assistant, QStringLiteral("An *answer*"));
        f.context->save();
        auto view = f.makeView();
        ChatTypographySource typography;
        typography.setBodySize(16);
        Screen screen;
        QVERIFY(screen.load(view.get(), {800, 640}, &typography));
        const auto sizes = [&] {
            QList<qreal> out;
            for (QQuickItem *item : allItems(screen.item(QStringLiteral("messageList"))))
                if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("MarkdownText")))
                    out << item->property("bodySize").toReal();
            return out;
        };
        const auto allAt = [&](qreal expected) {
            const QList<qreal> shown = sizes();
            return !shown.isEmpty() && std::all_of(shown.cbegin(), shown.cend(), [&](qreal s) { return s == expected; });
        };
        QTRY_VERIFY(allAt(16.0));
        typography.setBodySize(20);
        typography.setFamily(QStringLiteral("DejaVu Serif"));
        QTRY_VERIFY(allAt(20.0));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // A conversation far longer than the window opens at its end, making only the rows near it;
    // while a reply grows there the end stays in view, and once the user has scrolled up the
    // text being read stays where it is.
    void aLongConversationOpensAtItsEndAndKeepsTheReadingPlace()
    {
        ChatFixture f;
        for (int i = 0; i < 300; ++i)
            f.addMessage(i % 2 ? MessageRole::assistant : MessageRole::user,
                         QStringLiteral("Message %1\n\nwith a second paragraph").arg(i));
        MessageRecord *reply = f.addMessage(MessageRole::assistant, QStringLiteral("Start"));
        f.context->save();
        f.registry.start(f.conversation->id(), reply->id(), TaskHandle());
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        auto *list = screen.item(QStringLiteral("messageList"));
        QTRY_VERIFY(list->isVisible());
        QTest::qWait(30);
        QVERIFY(screen.listAtEnd());
        QVERIFY(view->isAtBottom());
        const auto rows = [&] {
            int made = 0;
            for (QQuickItem *item : allItems(list))
                made += item->objectName().startsWith(QStringLiteral("messageRow_")) ? 1 : 0;
            return made;
        };
        QVERIFY2(rows() < 40, qPrintable(QString::number(rows())));

        // Following: each growth of the reply leaves its end in view.
        QString text = reply->content();
        for (int i = 0; i < 20; ++i) {
            text += QStringLiteral("\n\nAnother paragraph of the reply, number %1.").arg(i);
            reply->setContent(text);
            QTest::qWait(5);
            QVERIFY(screen.listAtEnd());
        }
        QVERIFY(view->autoFollow());

        // Up with the mouse wheel, as a person scrolls: an older row in view keeps its place while
        // the reply goes on growing.
        // Well past one screen up: the anchor that keeps the read row in place may still set the
        // list back by a little as rows made above take their heights.
        const double startY = list->property("contentY").toDouble();
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int step = 0; step < 100 && list->property("contentY").toDouble() > startY - 1.5 * list->height(); ++step) {
            QWheelEvent wheel(over, over, QPoint(), QPoint(0, 480), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(&screen.window, &wheel);
            QTest::qWait(20);
        }
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(list->property("contentY").toDouble() < startY - list->height());
        QVERIFY(!view->autoFollow());
        QQuickItem *read = nullptr;
        for (QQuickItem *item : allItems(list)) {
            if (!item->objectName().startsWith(QStringLiteral("messageRow_")))
                continue;
            const double y = item->mapToItem(list, QPointF(0, 0)).y();
            if (y > 0 && y < list->height() / 2)
                read = item;
        }
        QVERIFY(read);
        const double placed = read->mapToItem(list, QPointF(0, 0)).y();
        const QPointer<QQuickItem> readRow(read);
        for (int i = 0; i < 10; ++i) {
            text += QStringLiteral("\n\nMore of the reply, number %1.").arg(i);
            reply->setContent(text);
            QTest::qWait(5);
            QVERIFY(readRow);
            QCOMPARE(qRound(readRow->mapToItem(list, QPointF(0, 0)).y()), qRound(placed));
        }
        QVERIFY(!view->isAtBottom());
        QVERIFY(!view->autoFollow());
        f.registry.finish(f.conversation->id(), reply->id());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // A stored reply far longer than the window opens at its end: the blocks drawn near the end
    // replace their estimated heights without moving the end out of view.
    void aLongStoredReplyOpensAtItsEnd()
    {
        QString replyText;
        markdownStreamedReply(150, std::chrono::milliseconds(0), &replyText);
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Write it down"));
        f.addMessage(MessageRole::assistant, replyText);
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        auto *list = screen.item(QStringLiteral("messageList"));
        QTRY_VERIFY(list->isVisible());
        QQuickItem *markdown = nullptr;
        QTRY_VERIFY([&] {
            for (QQuickItem *item : allItems(screen.root))
                if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("MarkdownText_QMLTYPE")))
                    markdown = item;
            return markdown != nullptr;
        }());
        const int last = markdown->property("blockCount").toInt() - 1;
        QTRY_VERIFY(findItem(markdown, QStringLiteral("markdownBlock%1").arg(last)));
        QTest::qWait(300);
        QQuickItem *lastBlock = findItem(markdown, QStringLiteral("markdownBlock%1").arg(last));
        QVERIFY(lastBlock);
        const QRectF inList = lastBlock->mapRectToItem(list, QRectF(0, 0, lastBlock->width(), lastBlock->height()));
        QVERIFY2(inList.top() >= 0 && inList.bottom() <= list->height(),
                 qPrintable(QStringLiteral("%1..%2 of %3").arg(inList.top()).arg(inList.bottom()).arg(list->height())));
        QVERIFY(screen.listAtEnd());
        QVERIFY(view->isAtBottom());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // While following, the end of the conversation stays in view when the band under the list
    // grows: the permission bar, the banner of a mode that skips prompts, a send in code mode.
    void theEndStaysInViewWhenTheBottomAreaGrows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("permission bar") << "permission";
        QTest::newRow("bypass banner") << "bypass";
        QTest::newRow("send in code mode") << "send";
    }
    void theEndStaysInViewWhenTheBottomAreaGrows()
    {
        QFETCH(QString, change);
        ChatFixture f;
        for (int i = 0; i < 60; ++i)
            f.addMessage(i % 2 ? MessageRole::assistant : MessageRole::user,
                         QStringLiteral("Message %1\n\nwith a second paragraph").arg(i));
        f.context->save();
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        f.turns->turns = {ScriptedTurn{QStringLiteral("A reply\n\nthat is long enough\n\nto take some room")}};
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        auto *list = screen.item(QStringLiteral("messageList"));
        QTRY_VERIFY(list->isVisible());
        QTRY_VERIFY(screen.listAtEnd());
        QVERIFY(view->autoFollow());
        const double heightBefore = list->height();

        Asker asker;
        std::optional<QCoro::Task<>> task;
        if (change == "permission") {
            task.emplace(asker.start(PermissionCenter::shared(),
                                     shellPermissionRequest(f.conversation->id(), QStringLiteral("call-1"),
                                                            QStringLiteral("agent.permission.shell"),
                                                            QStringLiteral("ls"), QStringLiteral("ls"))));
        } else if (change == "bypass") {
            f.conversation->setPermissionMode(AgentPermissionMode::bypass);
        } else {
            view->setDraft(QStringLiteral("Go on"));
            view->send();
            QTRY_COMPARE(f.turns->started, 1);
            QTRY_VERIFY(!view->isGenerating());
        }
        if (change != "send")
            QTRY_VERIFY(list->height() < heightBefore);
        QTest::qWait(50);
        QVERIFY(screen.listAtEnd());
        QVERIFY(view->autoFollow());
        QVERIFY(view->isAtBottom());
        if (const auto pending = PermissionCenter::shared().pendingRequest(f.conversation->id()))
            PermissionCenter::shared().reply(PermissionReply::reject, pending->id);
        if (task)
            QTRY_VERIFY(asker.reply);
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Edit and resend: the message's bubble shows the edited text at once.
    void anEditedMessageShowsItsNewText()
    {
        ChatFixture f;
        MessageRecord *question = f.addMessage(MessageRole::user, QStringLiteral("The first wording"));
        f.addMessage(MessageRole::assistant, QStringLiteral("An answer"));
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        auto *row = screen.item(QStringLiteral("messageRow_") + question->idText());
        QTRY_VERIFY(row);
        auto *plain = findItem(row, QStringLiteral("plainText"));
        QVERIFY(plain);
        QTRY_VERIFY(plain->property("html").toString().contains(QStringLiteral("The first wording")));

        view->messageAction(QStringLiteral("edit"), question);
        QCOMPARE(view->draft(), QStringLiteral("The first wording"));
        view->setDraft(QStringLiteral("A better wording"));
        view->send();
        QTRY_COMPARE(f.turns->started, 1);
        QTRY_VERIFY(!view->isGenerating());
        QCOMPARE(question->content(), QStringLiteral("A better wording"));
        row = screen.item(QStringLiteral("messageRow_") + question->idText());
        QVERIFY(row);
        plain = findItem(row, QStringLiteral("plainText"));
        QTRY_VERIFY2(plain->property("html").toString().contains(QStringLiteral("A better wording")),
                     qPrintable(plain->property("html").toString()));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Escape cancels "Editing message" as its Cancel does, with the focus in the composer or
    // elsewhere; the message keeps its text.
    void escapeCancelsTheEdit_data()
    {
        QTest::addColumn<bool>("focusInComposer");
        QTest::newRow("focus in the composer") << true;
        QTest::newRow("focus elsewhere") << false;
    }
    void escapeCancelsTheEdit()
    {
        QFETCH(bool, focusInComposer);
        ChatFixture f;
        MessageRecord *question = f.addMessage(MessageRole::user, QStringLiteral("The first wording"));
        f.addMessage(MessageRole::assistant, QStringLiteral("An answer"));
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QTRY_VERIFY(screen.item(QStringLiteral("messageRow_") + question->idText()));
        view->messageAction(QStringLiteral("edit"), question);
        QTRY_VERIFY(screen.shows(QStringLiteral("cancelEditing")));
        auto *field = screen.item(QStringLiteral("composerField"));
        QVERIFY(field);
        if (focusInComposer) {
            QTRY_VERIFY(field->hasActiveFocus());
        } else {
            field->setFocus(false);
            QVERIFY(!field->hasActiveFocus());
        }
        QTest::keyClick(&screen.window, Qt::Key_Escape);
        QTRY_VERIFY(!view->editingMessageID());
        QCOMPARE(view->draft(), QString());
        QTRY_VERIFY(!screen.shows(QStringLiteral("cancelEditing")));
        QCOMPARE(question->content(), QStringLiteral("The first wording"));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // A blank chat switched to code mode leaves the start page for the list's slot and the
    // code-mode controls, with the project folder's button, at once.
    void aBlankChatSwitchedToCodeModeShowsTheFolderControl()
    {
        ChatFixture f;
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QTRY_VERIFY(screen.shows(QStringLiteral("startPage")));
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        QTRY_VERIFY(!screen.shows(QStringLiteral("startPage")));
        QVERIFY(screen.shows(QStringLiteral("conversationContent")));
        QTRY_VERIFY(screen.item(QStringLiteral("workspacePicker")) && screen.item(QStringLiteral("workspacePicker"))->isVisible());
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
        QTRY_VERIFY(screen.shows(QStringLiteral("startPage")));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The summary divider stands before the first message the summary leaves out; its button
    // opens the summary.
    void theSummaryDividerOpensTheSummary()
    {
        ChatFixture f;
        MessageRecord *covered = f.addMessage(MessageRole::user, QStringLiteral("Old"));
        MessageRecord *later = f.addMessage(MessageRole::assistant, QStringLiteral("New"));
        f.conversation->setContextSummary(QStringLiteral("What was said."));
        f.conversation->setSummaryCoversUntil(covered->createdAt());
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QTest::qWait(30);
        auto *laterRow = screen.item(QStringLiteral("messageRow_") + Record::uuidText(later->id()));
        auto *coveredRow = screen.item(QStringLiteral("messageRow_") + Record::uuidText(covered->id()));
        QVERIFY(laterRow && coveredRow);
        QVERIFY(findItem(laterRow, QStringLiteral("summaryDivider"))->isVisible());
        QVERIFY(!findItem(coveredRow, QStringLiteral("summaryDivider"))->isVisible());
        QMetaObject::invokeMethod(findItem(laterRow, QStringLiteral("summaryDividerButton")), "clicked");
        QVERIFY(view->showingSummary());
        // The sheet shows over the screen; Done closes it and clears the flag.
        QQuickItem *done = nullptr;
        QTRY_VERIFY((done = findItem(screen.window.contentItem()->parentItem() ? screen.window.contentItem()->parentItem()
                                                                                : screen.window.contentItem(),
                                      QStringLiteral("summarySheetDone"))));
        QMetaObject::invokeMethod(done, "clicked");
        QTRY_VERIFY(!view->showingSummary());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The screen's alerts follow their flags and show again after being closed; confirming the
    // delete alert deletes the ticked messages.
    void alertsFollowTheirFlags()
    {
        ChatFixture f;
        MessageRecord *first = f.addMessage(MessageRole::user, QStringLiteral("One"));
        f.addMessage(MessageRole::assistant, QStringLiteral("Two"));
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        // An alert is made when it is first asked for, and shows again after closing.
        QVERIFY(!screen.root->findChild<QObject *>(QStringLiteral("attachmentLimitAlert")));
        for (int round = 0; round < 2; ++round) {
            view->setShowingAttachmentLimit(true);
            QObject *limit = nullptr;
            QTRY_VERIFY((limit = screen.root->findChild<QObject *>(QStringLiteral("attachmentLimitAlert")))
                        && limit->property("opened").toBool());
            QMetaObject::invokeMethod(limit, "close");
            QTRY_VERIFY(!view->showingAttachmentLimit());
        }

        view->toggleSelectionMode();
        view->toggleSelection(first);
        view->setShowingDeleteSelected(true);
        QQuickItem *windowRoot = screen.window.contentItem()->parentItem() ? screen.window.contentItem()->parentItem()
                                                                           : screen.window.contentItem();
        QQuickItem *confirm = nullptr;
        QTRY_VERIFY((confirm = findItem(windowRoot, QStringLiteral("deleteSelectedConfirm"))) && confirm->isVisible());
        // Tab onto Cancel and Return keep the messages; asked again, Return deletes.
        QVERIFY(standsLeftOf(screen.window, QStringLiteral("deleteSelectedCancel"), QStringLiteral("deleteSelectedConfirm")));
        QVERIFY(tabOnto(screen.window, QStringLiteral("deleteSelectedCancel")));
        pressReturn(screen.window);
        QTRY_VERIFY(!view->showingDeleteSelected());
        QCOMPARE(view->sortedMessageCache().size(), 2);
        view->setShowingDeleteSelected(true);
        QObject *alert = screen.root->findChild<QObject *>(QStringLiteral("deleteSelectedAlert"));
        QVERIFY(alert);
        QTRY_VERIFY(alert->property("opened").toBool());
        pressReturn(screen.window);
        QTRY_VERIFY(!view->showingDeleteSelected());
        QCOMPARE(view->sortedMessageCache().size(), 1);
        QCOMPARE(view->sortedMessageCache()[0]->content(), QStringLiteral("Two"));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Each picker is made while its flag holds and opens at once; cancelling clears the flag
    // and drops it, and it opens again the next time.
    void pickersFollowTheirFlags()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("One"));
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        for (const bool photos : {false, true}) {
            const QString name = photos ? QStringLiteral("photoPicker") : QStringLiteral("filePicker");
            QVERIFY(!screen.root->findChild<QObject *>(name));
            for (int round = 0; round < 2; ++round) {
                photos ? view->setShowingPhotoPicker(true) : view->setShowingFileImporter(true);
                QObject *picker = nullptr;
                QTRY_VERIFY((picker = screen.root->findChild<QObject *>(name)) && picker->property("opened").toBool());
                QCOMPARE(picker->property("nameFilters").toStringList().join(' ').contains(QStringLiteral("*.png")), photos);
                QMetaObject::invokeMethod(picker, "reject");
                QTRY_VERIFY(!(photos ? view->showingPhotoPicker() : view->showingFileImporter()));
                QTRY_VERIFY(!screen.root->findChild<QObject *>(name));
            }
        }
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Typing "/" shows the skills of the library above the text field, in the start page's
    // composer and in the conversation's; Return completes the first, a click completes its
    // row, and the request typed after the command is sent.
    void slashShowsSkillSuggestions_data()
    {
        QTest::addColumn<bool>("startPage");
        QTest::newRow("start page") << true;
        QTest::newRow("conversation") << false;
    }
    void slashShowsSkillSuggestions()
    {
        QFETCH(bool, startPage);
        QTemporaryDir library;
        qputenv("HALVERN_BUILTIN_SKILLS_DIR", library.path().toUtf8());
        for (const char *name : {"code-review", "pdf", "review"}) {
            QDir().mkpath(library.filePath(QString::fromLatin1(name)));
            QFile manifest(library.filePath(QString::fromLatin1(name) + QStringLiteral("/SKILL.md")));
            QVERIFY(manifest.open(QIODevice::WriteOnly));
            manifest.write(QByteArray("---\nname: ") + name + "\ndescription: Use for " + name + "\n---\nDo it.\n");
        }
        ChatFixture f;
        if (!startPage) {
            f.addMessage(MessageRole::user, QStringLiteral("Earlier"));
            f.context->save();
        }
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QCOMPARE(screen.shows(QStringLiteral("startPage")), startPage);
        QQuickItem *field = nullptr;
        for (QQuickItem *item : allItems(screen.root))
            if (item->objectName() == u"composerField" && item->isVisible())
                field = item;
        QVERIFY(field);
        field->forceActiveFocus();
        QTRY_VERIFY(view->isComposerFocused());
        auto rows = [&] {
            QList<QQuickItem *> out;
            for (QQuickItem *item : allItems(screen.root))
                if (item->objectName() == u"slashSkillRow" && item->isVisible())
                    out << item;
            return out;
        };
        auto menuShown = [&] {
            for (QQuickItem *item : allItems(screen.root))
                if (item->objectName() == u"slashSkillMenu" && item->isVisible())
                    return true;
            return false;
        };
        // Each row's command text, top to bottom.
        auto rowNames = [&] {
            QStringList out;
            for (QQuickItem *row : rows())
                for (QQuickItem *item : allItems(row))
                    if (item->property("text").toString().startsWith(u'/'))
                        out << item->property("text").toString();
            return out;
        };
        QVERIFY(!menuShown());

        typeText(&screen.window, QStringLiteral("/"));
        QTRY_VERIFY(menuShown());
        QTRY_COMPARE(rowNames(), (QStringList{"/code-review", "/pdf", "/review"}));
        typeText(&screen.window, QStringLiteral("re"));
        QTRY_COMPARE(rowNames(), (QStringList{"/review", "/code-review"}));

        // Return completes the first suggestion and sends nothing.
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QCOMPARE(view->draft(), QStringLiteral("/review "));
        QTRY_VERIFY(!menuShown());
        typeText(&screen.window, QStringLiteral("it"));
        QCOMPARE(view->draft(), QStringLiteral("/review it"));
        QCOMPARE(f.turns->started, 0);

        // A click on a row completes that row's skill; the text field keeps the keyboard.
        view->setDraft(QStringLiteral("/d"));
        QTRY_COMPARE(rowNames(), (QStringList{"/code-review", "/pdf"}));
        QTRY_COMPARE(rows().size(), 2);
        QQuickItem *pdf = rows().at(1);
        QTRY_VERIFY(pdf->width() > 0 && pdf->height() > 0);
        // The rows are laid out a polish pass after they appear; click once they stand apart.
        QTRY_VERIFY(pdf->y() > rows().at(0)->y());
        QTest::mouseClick(&screen.window, Qt::LeftButton, {},
                          pdf->mapToScene(QPointF(pdf->width() / 2, pdf->height() / 2)).toPoint());
        QTRY_COMPARE(view->draft(), QStringLiteral("/pdf "));
        QTRY_VERIFY(!menuShown());
        QVERIFY(view->isComposerFocused());
        typeText(&screen.window, QStringLiteral("now"));
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTRY_COMPARE(f.turns->started, 1);
        QCOMPARE(f.turns->requests.at(0).history.last()->content(), QStringLiteral("/pdf now"));
        QTRY_VERIFY(!view->isGenerating());
        qunsetenv("HALVERN_BUILTIN_SKILLS_DIR");
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Return sends, Shift+Return breaks the line, an empty composer sends nothing.
    void returnSendsAndShiftReturnBreaksTheLine()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Earlier"));
        f.addMessage(MessageRole::assistant, QStringLiteral("Reply"));
        f.context->save();
        f.turns->turns = {ScriptedTurn{QStringLiteral("Done.")}};
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        auto *field = screen.item(QStringLiteral("composerField"));
        QVERIFY(field);
        field->forceActiveFocus();
        QTRY_VERIFY(view->isComposerFocused());

        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTest::qWait(20);
        QCOMPARE(f.turns->started, 0);

        typeText(&screen.window, QStringLiteral("one"));
        QTest::keyClick(&screen.window, Qt::Key_Return, Qt::ShiftModifier);
        typeText(&screen.window, QStringLiteral("two"));
        QCOMPARE(view->draft(), QStringLiteral("one\ntwo"));
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTRY_COMPARE(f.turns->started, 1);
        QCOMPARE(f.turns->requests.at(0).history.last()->content(), QStringLiteral("one\ntwo"));
        QCOMPARE(view->draft(), QString());
        QTRY_VERIFY(!view->isGenerating());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The first message, sent from the start page's composer, leaves the keyboard in the
    // conversation's composer that takes its place: the next line is typed there.
    void theFirstMessageLeavesTheFocusInTheComposer()
    {
        ChatFixture f;
        f.turns->turns = {ScriptedTurn{QStringLiteral("Hello back.")}, ScriptedTurn{QStringLiteral("Again.")}};
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QTRY_VERIFY(screen.shows(QStringLiteral("startPage")));
        QTRY_VERIFY(view->isComposerFocused());
        typeText(&screen.window, QStringLiteral("hello"));
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTRY_VERIFY(screen.shows(QStringLiteral("conversationContent")));
        QTRY_VERIFY(!view->isGenerating());
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = screen.item(QStringLiteral("composerField"))) && field->isVisible() && field->hasActiveFocus());
        typeText(&screen.window, QStringLiteral("more"));
        QCOMPARE(view->draft(), QStringLiteral("more"));
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTRY_COMPARE(f.turns->started, 2);
        QTRY_VERIFY(!view->isGenerating());
        QVERIFY(field->hasActiveFocus());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The mascot on the bottom area's edge leaves the newest lines of a reply free; an empty
    // code-mode chat shows the empty state's mascot only.
    void theMascotCoversNoLineAndShowsOnce()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        auto emptyView = f.makeView();
        {
            Screen screen;
            QVERIFY(screen.load(emptyView.get()));
            QTRY_VERIFY(screen.shows(QStringLiteral("emptyStateMascot")));
            QTest::qWait(50);
            QVERIFY(!screen.shows(QStringLiteral("chatMascotSlot")));
        }
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
        QString lines;
        for (int i = 1; i <= 40; ++i)
            lines += QStringLiteral("Line %1 of a long reply that fills the list.\n\n").arg(i);
        f.addMessage(MessageRole::user, QStringLiteral("Write it down"));
        f.addMessage(MessageRole::assistant, lines + QStringLiteral("The very last line."));
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QQuickItem *mascot = nullptr;
        QTRY_VERIFY((mascot = screen.item(QStringLiteral("chatMascotSlot"))) && mascot->isVisible());
        QTRY_VERIFY(screen.listAtEnd());
        QTest::qWait(300);
        QQuickItem *lastLine = nullptr;
        for (QQuickItem *item : allItems(screen.root))
            if (item->isVisible() && item->property("text").toString().contains(QStringLiteral("The very last line.")))
                lastLine = item;
        QVERIFY(lastLine);
        const QRectF line = lastLine->mapRectToItem(screen.root, QRectF(0, 0, lastLine->width(), lastLine->height()));
        const QRectF top = mascot->mapRectToItem(screen.root, QRectF(0, 0, mascot->width(), mascot->height()));
        QVERIFY2(line.bottom() <= top.top() + 0.5, qPrintable(QStringLiteral("line ends at %1, mascot from %2").arg(line.bottom()).arg(top.top())));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // With the composer focused, Return never answers a waiting permission request.
    void returnInTheComposerApprovesNothing()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Run it"));
        f.context->save();
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        Asker asker;
        auto task = asker.start(PermissionCenter::shared(),
                                shellPermissionRequest(f.conversation->id(), QStringLiteral("call-1"),
                                                       QStringLiteral("agent.permission.shell"), QStringLiteral("ls"),
                                                       QStringLiteral("ls")));
        auto *field = screen.item(QStringLiteral("composerField"));
        field->forceActiveFocus();
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTest::qWait(30);
        QVERIFY(!asker.reply);
        if (const auto pending = PermissionCenter::shared().pendingRequest(f.conversation->id()))
            PermissionCenter::shared().reply(PermissionReply::reject, pending->id);
        QTRY_VERIFY(asker.reply);
    }

    // A message sent through the composer gets a long reply from a loopback provider; the list
    // follows it to the end on every update. Scrolling up stops following and shows the jump
    // button, which brings the end back.
    void aStreamedReplyIsFollowed()
    {
        fakes::FakeHttpServer server;
        QString replyText;
        server.on("POST", "/v1/chat/completions", longStreamedReply(1200, std::chrono::milliseconds(2), &replyText));
        // Without the mascot, whose animation draws frames of its own.
        UserDefaults::standard().setBool(QStringLiteral("shows_mascot"), false);
        const auto mascotBack = qScopeGuard([] { UserDefaults::standard().remove(QStringLiteral("shows_mascot")); });
        ChatFixture f;
        auto view = loopbackChat(f, server);
        Screen screen;
        QVERIFY(screen.load(view.get()));
        auto *field = screen.item(QStringLiteral("composerField"));
        field->forceActiveFocus();
        typeText(&screen.window, QStringLiteral("Tell me a long story"));
        QTest::keyClick(&screen.window, Qt::Key_Return);
        QTRY_VERIFY(view->isGenerating());
        QTRY_VERIFY(screen.item(QStringLiteral("messageList")) && screen.item(QStringLiteral("messageList"))->isVisible());
        auto *list = screen.item(QStringLiteral("messageList"));
        QTRY_COMPARE(list->property("count").toInt(), 2);

        // While it streams, every update leaves the newest text in view.
        int checks = 0;
        int atEnd = 0;
        while (view->isGenerating() && checks < 2000) {
            QTest::qWait(15);
            ++checks;
            if (screen.listAtEnd())
                ++atEnd;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!view->isGenerating(), 20000);
        QVERIFY2(atEnd * 10 >= checks * 9, qPrintable(QStringLiteral("%1 of %2 at the end").arg(atEnd).arg(checks)));
        QCOMPARE(view->sortedMessageCache().last()->content(), replyText);
        QTRY_VERIFY(screen.listAtEnd());
        QVERIFY(view->autoFollow());
        QVERIFY(view->isAtBottom());
        QVERIFY(list->property("contentHeight").toDouble() > list->height() * 2);
        // Done, the window draws no more frames than the composer's blinking cursor asks for:
        // nothing glides after the rows the reply moved.
        QTest::qWait(200);
        int frames = 0;
        const auto counting = connect(&screen.window, &QQuickWindow::frameSwapped, this, [&] { ++frames; });
        QTest::qWait(600);
        disconnect(counting);
        QVERIFY2(frames <= 3, qPrintable(QStringLiteral("%1 frames in 600 ms").arg(frames)));

        // Up by a screen: following stops, the jump button shows; it brings the end back.
        list->setProperty("contentY", list->property("contentY").toDouble() - list->height());
        QTRY_VERIFY(!view->autoFollow());
        QVERIFY(!view->isAtBottom());
        auto *jump = screen.item(QStringLiteral("jumpToBottom"));
        QTRY_VERIFY(jump->isVisible());
        QMetaObject::invokeMethod(jump, "clicked");
        QTRY_VERIFY(view->isAtBottom());
        QVERIFY(view->autoFollow());
        QVERIFY(screen.listAtEnd());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // A long Markdown reply streamed into the screen: the stored text is the sent text, and the
    // reply shows exactly that text, its blocks those of the stored text, its end in view.
    void aStreamedMarkdownReplyShowsTheStoredText()
    {
        fakes::FakeHttpServer server;
        QString replyText;
        server.on("POST", "/v1/chat/completions", markdownStreamedReply(40, std::chrono::milliseconds(1), &replyText));
        ChatFixture f;
        auto view = loopbackChat(f, server);
        Screen screen;
        QVERIFY(screen.load(view.get()));
        view->setDraft(QStringLiteral("Write it down"));
        view->send();
        QTRY_VERIFY(view->isGenerating());
        QTRY_VERIFY_WITH_TIMEOUT(!view->isGenerating(), 30000);
        MessageRecord *reply = view->sortedMessageCache().last();
        QCOMPARE(reply->content(), replyText);

        QQuickItem *markdown = nullptr;
        QTRY_VERIFY([&] {
            for (QQuickItem *item : allItems(screen.root))
                if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("MarkdownText_QMLTYPE"))
                    && item->property("shown").value<QObject *>()->property("text").toString() == replyText)
                    markdown = item;
            return markdown != nullptr;
        }());
        QCOMPARE(markdown->property("blockCount").toInt(), MarkdownBlock::parse(replyText).size());
        // Following the reply, its last block is drawn and in view.
        const int last = markdown->property("blockCount").toInt() - 1;
        QTRY_VERIFY(findItem(markdown, QStringLiteral("markdownBlock%1").arg(last)));
        QQuickItem *lastBlock = findItem(markdown, QStringLiteral("markdownBlock%1").arg(last));
        QQuickItem *list = screen.item(QStringLiteral("messageList"));
        const QRectF inList = lastBlock->mapRectToItem(list, QRectF(0, 0, lastBlock->width(), lastBlock->height()));
        QVERIFY(inList.top() >= 0 && inList.bottom() <= list->height());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Ctrl+. stops the running reply; the stop button turns back into send when the run ends.
    void controlPeriodStops()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Earlier"));
        f.context->save();
        f.turns->turns = {ScriptedTurn{QStringLiteral("Partial"), false, std::nullopt, ScriptedTurn::End::waitForStop}};
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        view->setDraft(QStringLiteral("Go"));
        view->send();
        QTRY_VERIFY(view->isGenerating());
        QTRY_VERIFY(screen.item(QStringLiteral("stopButton")));
        QTest::keyClick(&screen.window, Qt::Key_Period, Qt::ControlModifier);
        QTRY_VERIFY(!view->isGenerating());
        QTRY_VERIFY(screen.item(QStringLiteral("sendButton")));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

private:
    std::unique_ptr<LogCapture> m_log;
};

HALVERN_TEST(ChatScreenViewsTest)
#include "ChatScreenViewsTest.moc"
