// Renders one screen or QML component offscreen to a PNG, for reviewing screens without a display.
//   halvern-screenshot <screen> <out.png> [--size WxH] [--wait MS]
// <screen> is "main", a module path such as Halvern.App/MainWindow, a qrc: URL or a .qml file.
// --demo skips the welcome and fills the current data space with a few conversations first; run
// it with a throw-away HOME, as it writes into the user's store.
// --chat empty|reply|charged gives Halvern.Chat/ChatScreen the state of a new sample conversation
// (same caution about HOME). --dark renders in the dark appearance.

#include "ScreenshotChat.h"

#include "chat/controller/ChatView.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/Theme.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QUuid>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Maps the command-line name to a URL, trying the special forms first. Halvern.App/MainWindow
// splits at index 11 into Halvern.App and MainWindow, and the dots become slashes, giving
// qrc:/qt/qml/Halvern/App/MainWindow.qml. Without a slash, indexOf returns -1 and both parts are
// the whole string, so Foo becomes qrc:/qt/qml/Foo/Foo.qml.
QUrl screenUrl(const QString &screen)
{
    if (screen == QLatin1String("main"))
        return QUrl(QStringLiteral("qrc:/qt/qml/Halvern/App/MainWindow.qml"));
    // Tested before the suffix, because a qrc: URL usually ends in .qml as well and would
    // otherwise be taken for a local path.
    if (screen.startsWith(QLatin1String("qrc:")) || screen.startsWith(QLatin1String("file:")))
        return QUrl(screen);
    if (screen.endsWith(QLatin1String(".qml")))
        return QUrl::fromLocalFile(screen);
    // Module.Uri/Component → the module's resource path.
    const qsizetype slash = screen.indexOf(QLatin1Char('/'));
    QString module = screen.left(slash);
    module.replace(QLatin1Char('.'), QLatin1Char('/'));
    return QUrl(QStringLiteral("qrc:/qt/qml/%1/%2.qml").arg(module, screen.mid(slash + 1)));
}

// Runs a nested event loop for the given time, so timers, queued calls and rendering go on
// meanwhile; a plain sleep would hold them up.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void seedDemoConversations()
{
    using namespace halvern;
    // The key has to match the one RootViewModel reads, or the welcome gate would cover the seeded
    // list.
    UserDefaults::standard().setBool(QStringLiteral("welcome.skipped"), true);
    auto context = DataSpaceStore::shared().container()->mainContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The first title is the opening 24 characters of its question, the shape of a title cut from
    // the first message, which is what conversationRowTitle() looks for when it adds an ellipsis.
    const struct {
        const char *title;
        const char *question;
        const char *answer;
        qint64 ageSeconds;
    } demo[] = {
        {"Please plan three days i", "Please plan three days in Lisbon for us",
         "# Lisbon in three days\n\n**Day 1:** Alfama and the castle…", 600},
        {"Sourdough schedule", "When do I feed the starter?", "Feed it 8–12 hours before mixing.", 3 * 3600},
        {"Refactor the parser", "Split the tokenizer out", "Done: the tokenizer now lives in its own file.", 26 * 3600},
        {"Quarterly report", "Summarise the numbers", "Revenue grew 12% over the quarter.", 5 * 86400},
        {"Birthday gift ideas", "Ideas for a cyclist", "A saddle bag, good lights or a bell.", 40 * 86400},
    };
    for (const auto &entry : demo) {
        // Ages count back from one shared `now`, so the spacing between entries is exact: 600 puts
        // the first conversation ten minutes ago and 40 * 86400 the last one forty days ago.
        const QDateTime created = now.addSecs(-entry.ageSeconds);
        // The context takes over the record; the raw pointer it returns serves to link the two
        // messages below to their conversation.
        auto *conversation = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QString::fromUtf8(entry.title), std::nullopt, QString(), QStringLiteral("medium"),
            QString(), created, created));
        context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::user,
                                                        QString::fromUtf8(entry.question), created, false, conversation));
        // Dated five seconds after the question, so sorting by creation time puts the answer
        // second.
        context->insert(std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::assistant,
                                                        QString::fromUtf8(entry.answer), created.addSecs(5), false,
                                                        conversation));
    }
    // A failed save is reported but does not stop the run; the screen is still rendered.
    if (!context->save())
        std::fprintf(stderr, "Could not save the demo conversations\n");
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QGuiApplication is constructed, since the constructor picks the platform plugin.
    // A non-empty value from the caller's environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The software backend draws the scene without a GPU. It has to be chosen before the first Qt
    // Quick window is created.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    // Qt derives per-application settings and data locations from these two names, so they are set
    // before the seeding below opens the store.
    QGuiApplication::setOrganizationName(QStringLiteral("Osterby"));
    QGuiApplication::setApplicationName(QStringLiteral("HalvernAI"));

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("screen"), QStringLiteral("Screen to render"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size WxH"), QStringLiteral("size"));
    QCommandLineOption waitOption(QStringLiteral("wait"), QStringLiteral("Milliseconds to settle"), QStringLiteral("ms"), QStringLiteral("400"));
    QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Seed a few conversations first"));
    QCommandLineOption chatOption(QStringLiteral("chat"), QStringLiteral("Chat screen state: empty, reply or charged"),
                                  QStringLiteral("kind"));
    QCommandLineOption darkOption(QStringLiteral("dark"), QStringLiteral("Render in the dark appearance"));
    parser.addOptions({sizeOption, waitOption, demoOption, chatOption, darkOption});
    parser.addHelpOption();
    parser.process(app);
    // showHelp() exits the process with code 2 and does not return, so positions 0 and 1 exist
    // wherever they are read below.
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);

    // Data and appearance are set up before the component is created, so its first bindings
    // already see them.
    if (parser.isSet(demoOption))
        seedDemoConversations();
    if (parser.isSet(darkOption))
        halvern::Theme::shared().setDark(true);

    QQmlEngine engine;
    // Static QML modules keep their files under this prefix; imports between modules need it.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, screenUrl(parser.positionalArguments().at(0)));
    // Declared before `root`, and so destroyed after it: the QML object holds this view as a raw
    // pointer in its `view` property.
    std::unique_ptr<halvern::ChatView> chat;
    QVariantMap initial;
    if (parser.isSet(chatOption)) {
        chat = halvern::makeScreenshotChat(parser.value(chatOption));
        initial.insert(QStringLiteral("view"), QVariant::fromValue(chat.get()));
    }
    // Initial properties are in place before the bindings are first evaluated, which also
    // satisfies a `view` declared as required. A load or creation error gives null, and the
    // component holds the reason.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(initial));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    QQuickWindow *window = qobject_cast<QQuickWindow *>(root.get());
    std::unique_ptr<QQuickWindow> holder;
    // A root that is an item rather than a window needs one to be drawn in, so a plain window is
    // made to hold it.
    if (!window) {
        auto *item = qobject_cast<QQuickItem *>(root.get());
        if (!item) {
            std::fprintf(stderr, "The component is neither a window nor an item\n");
            return 1;
        }
        holder = std::make_unique<QQuickWindow>();
        window = holder.get();
        // This sets the visual parent, not the owner; `root` still deletes the item.
        item->setParentItem(window->contentItem());
        // The lower bound of 1 keeps the window from being empty when the item has no size, as
        // with a screen rendered without --size.
        window->resize(qMax(1, int(item->width())), qMax(1, int(item->height())));
    }
    if (parser.isSet(sizeOption)) {
        // 1280x800 splits into two parts and resizes the window; a value with another number of
        // parts leaves the size as it was.
        const QStringList wh = parser.value(sizeOption).split(QLatin1Char('x'));
        if (wh.size() == 2)
            window->resize(wh[0].toInt(), wh[1].toInt());
    }
    // An item without a size of its own (a screen) fills the window.
    if (auto *item = qobject_cast<QQuickItem *>(root.get()); item && item->width() <= 0)
        item->setSize(window->size());
    window->show();
    // The wait comes after show(), giving asynchronous loading and animations time to finish
    // before the picture is taken.
    settle(parser.value(waitOption).toInt());
    const QImage image = window->grabWindow();
    // save() picks the format from the file suffix, so a suffix Qt has no writer for ends here
    // too.
    if (image.isNull() || !image.save(parser.positionalArguments().at(1))) {
        std::fprintf(stderr, "Could not render or write the screenshot\n");
        return 1;
    }
    return 0;
}
