// The chat screen offscreen: opening a stored conversation of 2,000 messages until its list is
// drawn (target < 300 ms), and a 20,000-token reply streamed one token per update into the
// shown list, with the main thread's CPU time per update (target < 2 ms).
//
// bench_chat [--messages N] [--tokens N]   (--tokens 0 measures the opening only)

#include "chat/controller/ChatEnvironment.h"
#include "chat/controller/ChatGenerationRegistry.h"
#include "chat/controller/ChatView.h"
#include "platform/async/TaskHandle.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include "ThreadCpu.h"

#include <cstdio>

// Referencing the plugin makes the linker keep a statically linked QML module, so that the engine
// can find its types. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
// The model menu shows the provider's symbol of the settings.
Q_IMPORT_QML_PLUGIN(Halvern_SettingsPlugin)

using namespace halvern;

namespace {

using bench::threadCpuMs;

// The fallback applies when the name is absent or is the last argument. A value that is not a
// number becomes 0, not the fallback.
int argument(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Even numbers are questions and odd ones Markdown answers, in step with the roles main assigns by
// i % 2.
QString messageText(int i)
{
    if (i % 2 == 0)
        return QStringLiteral("Question %1: how does the loader merge the files in `config/`?").arg(i);
    return QStringLiteral("## Answer %1\nThe loader reads **every** file, merges them in *alphabetical* order and "
                          "reports the first error.\n\n- arrays are replaced\n- objects merge key by key\n")
        .arg(i);
}

// Spins the event loop until the window has drawn one more frame.
void waitForFrame(QQuickWindow &window)
{
    // The direct connection sets the flag at the moment the signal is emitted, not through a
    // queued event.
    bool drawn = false;
    auto connection = QObject::connect(&window, &QQuickWindow::afterRendering, &window, [&] { drawn = true; },
                                       Qt::DirectConnection);
    // A window with nothing changed may not draw again, so a frame is requested explicitly.
    window.update();
    QElapsedTimer timer;
    timer.start();
    // After two seconds the wait ends without a frame, and the caller is not told.
    while (!drawn && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The lambda refers to a local variable, so it must be disconnected before this function
    // returns.
    QObject::disconnect(connection);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is constructed, so these variables have to
    // be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Data, settings and caches are all pointed at this temporary folder, which keeps the run away
    // from the user's own. Being declared first, it is removed last, after the objects that use
    // files in it.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int messageCount = argument(args, QStringLiteral("--messages"), 2000);
    const int tokens = argument(args, QStringLiteral("--tokens"), 20000);

    const QString storePath = home.filePath(QStringLiteral("bench.store"));
    QUuid conversationID;
    {
        // The seeding container lives only in this block, so the measured opening below starts
        // with a container of its own. Only the conversation's id is carried over.
        auto container = ModelContainer::open(storePath, storeSchema());
        auto context = container->mainContext();
        // A fixed start gives the records the same times in each run.
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        auto *provider = context->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), QStringLiteral("P"), ProviderKind::openAI, ProviderCategory::chat,
            QStringLiteral("http://127.0.0.1:1"), QList<ModelOption>{ModelOption{QStringLiteral("m"), QStringLiteral("M"), false, false, {}}},
            true, QStringLiteral("cred"), start));
        auto *conversation = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("Bench"), provider->id(), QStringLiteral("m"), QStringLiteral("medium"),
            QString(), start, start));
        for (int i = 0; i < messageCount; ++i)
            context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(),
                                                            i % 2 ? MessageRole::assistant : MessageRole::user,
                                                            messageText(i), start.addSecs(i), false, conversation));
        // Has to happen before the block ends, or the measured opening would not find the
        // conversation.
        context->save();
        conversationID = conversation->id();
    }

    // The environment holds plain pointers to the defaults and the registry, so both are declared
    // before the view and outlive it.
    UserDefaults defaults(home.filePath(QStringLiteral("prefs.json")));
    ChatGenerationRegistry registry;
    ChatEnvironment env;
    env.defaults = &defaults;
    env.registry = &registry;
    env.now = [] { return QDateTime::currentDateTimeUtc(); };
    env.serviceMediaAvailable = [] { return false; };

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(900, 700);
    window.show();
    // The window's first frame is drawn before the clock starts, which keeps its setup out of the
    // opening time.
    waitForFrame(window);

    // --- Open: store, conversation, screen state, list drawn ------------------------------------
    QElapsedTimer open;
    open.start();
    auto container = ModelContainer::open(storePath, storeSchema());
    auto context = container->mainContext();
    ConversationRecord *conversation = nullptr;
    // Matched by id, because the record pointers of the seeding block belong to another context.
    for (ConversationRecord *c : context->fetch<ConversationRecord>(FetchDescriptor()))
        if (c->id() == conversationID)
            conversation = c;
    auto view = std::make_unique<ChatView>(context, conversation, env);
    // The three readings share one start and are cumulative: 40 ms for the state and 120 ms for
    // creation mean that creating the screen took 80 ms.
    const double stateMs = open.nsecsElapsed() / 1e6;
    // Loading the QML is part of the measured opening.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml")));
    // Sized from the start, as in the window, where the screen fills its column.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(view.get())},
                                                                           {QStringLiteral("width"), window.width()},
                                                                           {QStringLiteral("height"), window.height()}}));
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *root = qobject_cast<QQuickItem *>(object.get());
    // The visual parent is what gets the item drawn; ownership stays with the unique_ptr. That is
    // declared after the view and the window, so the screen is destroyed before both.
    root->setParentItem(window.contentItem());
    root->setSize(window.size());
    const double createdMs = open.nsecsElapsed() / 1e6;
    waitForFrame(window);
    const double openMs = open.nsecsElapsed() / 1e6;
    std::printf("open %d messages until drawn: %.1f ms (target < 300 ms; store and state %.1f ms, "
                "screen created %.1f ms)\n",
                messageCount, openMs, stateMs, createdMs);
    // Also keeps the division by the token count at the end from meeting zero.
    if (tokens <= 0)
        return 0;

    // --- Stream: one token per update into a new reply at the end -------------------------------
    auto *reply = context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::assistant, QString(),
                                                                  QDateTime::currentDateTimeUtc(), false, conversation));
    // Registered as the conversation's run, as a real reply is: the list then renders it as
    // streaming (incremental parse, code left uncoloured until the end).
    registry.start(conversationID, reply->id(), TaskHandle());
    // The view was built before the reply existed, so it has to sort its messages again. The frame
    // after it keeps the cost of the new row out of the streaming figures.
    view->refreshSortedMessages();
    waitForFrame(window);
    QString text;
    // Eight characters a token is above the average of about 6.4 that the loop adds: 20,000 tokens
    // make about 128,000 characters, with room for 160,000.
    text.reserve(tokens * 8);
    int frames = 0;
    // Several updates can share one frame, so this count may be lower than the number of tokens.
    auto counter = QObject::connect(&window, &QQuickWindow::afterRendering, &window, [&] { ++frames; }, Qt::DirectConnection);
    double worst = 0;
    const double cpuStart = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < tokens; ++i) {
        const double before = threadCpuMs();
        // The paragraph end is tested first, so 119, which is also a multiple of 7, ends a
        // paragraph; 0, 7 and 14 are bold.
        text += (i % 60 == 59) ? QStringLiteral("end.\n\n") : (i % 7 == 0 ? QStringLiteral("**bold** ") : QStringLiteral("token "));
        // The whole text so far is set each time, not just the new token, so an update's cost may
        // grow with the reply's length.
        reply->setContent(text);
        view->bumpTicker();
        // Runs the pending events before the second CPU reading, so the work they do is charged to
        // this token.
        QCoreApplication::processEvents();
        worst = std::max(worst, threadCpuMs() - before);
    }
    // Drawing left over from the last token counts towards the total and the average, but not
    // towards the worst update.
    waitForFrame(window);
    const double cpu = threadCpuMs() - cpuStart;
    QObject::disconnect(counter);
    std::printf("stream %d tokens: %.3f ms main-thread CPU per update (target < 2 ms), worst %.1f ms, "
                "%d frames drawn, %.0f ms wall\n",
                tokens, cpu / tokens, worst, frames, wall.nsecsElapsed() / 1e6);
    // The targets are only printed: missing one does not change the exit code.
    return 0;
}
