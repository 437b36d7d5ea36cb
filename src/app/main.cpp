#include "agent/codetools/FileChangeStore.h"
#include "app/root/AppIcon.h"
#include "app/root/AppShell.h"
#include "app/root/DialogFileSelector.h"
#include "app/root/LaunchWarmUp.h"
#include "app/root/OneInstance.h"
#include "app/root/QuickBackendChoice.h"
#include "app/root/QuietMemory.h"
#include "app/root/ViewPreload.h"
#include "media/MediaDecoding.h"
#include "media/jobs/MediaJobResume.h"
#include "media/tools/MediaToolInstall.h"
#include "chat/controller/ChatGenerationRegistry.h"
#include "chat/controller/MessageCostLookup.h"
#include "mcp/manager/MCPManager.h"
#include "model/account/AccountStore.h"
#include "model/network/NetworkMonitor.h"
#include "platform/desktop/DialogTheme.h"
#include "platform/desktop/SessionSignals.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/media/LocalDataClearing.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/tools/RoleplayCharacterLibrary.h"
#include "roleplay/UsageCostAPI.h"
#include "app/probe/FirstFrameReport.h"
#include "app/probe/UiProbe.h"
#include "ui/FirstFrame.h"
#include "mascot/sprites/MascotFramePulse.h"
#include "ui/CaretRest.h"
#include "ui/KeyRouter.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

// Reply costs from the service, asked through the account's authorized requests. Those
// requests are never collected as a turn's charges, so the context needs no collector.
class ServiceCostLookup final : public halvern::MessageCostLookup {
public:
    QCoro::Task<> fillMessageCosts(QList<QPointer<halvern::MessageRecord>> messages, int attempts,
                                   halvern::RequestContext) override
    {
        co_await halvern::UsageCostAPI::CostLookup::shared().fillMessageCosts(std::move(messages), attempts);
    }
};

// Deleting conversations stops their replies and drops their file-change journals.
void installChatServices()
{
    using namespace halvern;
    ClearingServices services;
    services.cancelGeneration = [](const QUuid &conversationID) { ChatGenerationRegistry::shared().cancel(conversationID); };
    services.discardJournal = [](const QUuid &messageID) { FileChangeStore::discard(messageID); };
    ClearingServices::install(std::move(services));
    installServiceCostLookup(std::make_shared<ServiceCostLookup>());
}

// A running reply, and a story turn in progress, keep the account from signing out. Installed
// once the window is made: made earlier, the account's state would wait for the keyring's answer
// to whether anyone is signed in, which the launch asks off the main thread meanwhile.
void installAccountActivityChecks()
{
    using namespace halvern;
    AccountStore::shared().addActivityCheck([] { return ChatGenerationRegistry::shared().hasRunningTask(); });
    AccountStore::shared().addActivityCheck([] { return RoleplayStore::shared().hasBusyStory(); });
}

// Signed-in users get the media tools; unfinished media jobs are followed again at launch, on
// activation and after a data-space switch. Downloads and saves trust a file as media only once
// the image reader or the video library decodes it.
void installMediaGeneration()
{
    using namespace halvern;
    installMediaDecoding();
    installMediaTools();
    AppShell::setMediaJobResumer([](std::shared_ptr<ModelContext> context) { resumeMediaJobs(std::move(context)); });
}

// Signed-in users' chats may list, create and delete their roleplay characters.
void installRoleplayTools()
{
    halvern::installCharacterTools();
}

} // namespace

int main(int argc, char *argv[])
{
    // A peer closing a pipe or socket must end that operation, not the application.
    std::signal(SIGPIPE, SIG_IGN);
    // Videos play through libav, which the app already needs for video stills; the GStreamer
    // backend would need codec plugins a desktop may lack, and then plays nothing at all.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // The desktop portal's file dialog where the session offers it; Qt reads the theme once,
    // when the application is made.
    halvern::applyDialogTheme();

    QGuiApplication app(argc, argv);
    halvern::clearAppliedDialogTheme();
    // Logout, shutdown or a kill end the app as its Quit command does, keeping what was shown.
    halvern::quitOnSessionSignals([] { QCoreApplication::quit(); });
    // Whatever asks whether the machine is online first, the backend loads after the first frame.
    halvern::NetworkMonitor::holdWatching();
    QGuiApplication::setOrganizationName(QStringLiteral("Osterby"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("osterby.app"));
    QGuiApplication::setApplicationName(QStringLiteral("HalvernAI"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("HalvernAI"));
    QGuiApplication::setDesktopFileName(QStringLiteral("Osterby.HalvernAI"));

    // One instance per data folder: a later launch hands its arguments to the running one,
    // which comes to the front, and ends before it touches the store or the media folder.
    auto claimed = halvern::claimInstance(app.arguments());
    if (const int *exitCode = std::get_if<int>(&claimed))
        return *exitCode;
    halvern::SingleInstance &instance = *std::get<std::unique_ptr<halvern::SingleInstance>>(claimed);

    // Quitting stops every running reply as the stop button does and lets it save what was
    // shown, before the store's log is emptied below.
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [] { halvern::ChatGenerationRegistry::shared().stopAllAndWait(std::chrono::seconds(5)); });

    // The store starts opening off the main thread now, while the libraries load and the
    // window's QML is read, instead of when the window first asks for it.
    halvern::DataSpaceStore::launching();
    // What draws OpenGL here, asked meanwhile too: a software rasterizer gets the software backend.
    halvern::QuickBackendChoice::start();
    halvern::warmUpForFirstFrame();
    // A launch after a clean quit then finds no log to read back through.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { halvern::DataSpaceStore::launching().emptyLogs(); });

    // Agent turns see the tools of the user's MCP servers.
    halvern::installMCPToolSupply();
    installChatServices();
    installMediaGeneration();
    installRoleplayTools();

    // Escape and Return answer the open menus and the frontmost sheet the same way everywhere.
    halvern::KeyRouter::shared();
    // The text cursor stops blinking after ten seconds without input, as in GTK applications,
    // and stands lit while a reply streams (each update draws the window anyway).
    halvern::CaretRest::shared();
    QObject::connect(&halvern::MascotFramePulse::shared(), &halvern::MascotFramePulse::pulsed,
                     [] { halvern::CaretRest::shared().restNow(); });

    // A plain engine with a file selector for Qt's dialogs only (see DialogFileSelector).
    halvern::DialogFileSelector dialogSelector;
    QQmlEngine engine;
    engine.addUrlInterceptor(&dialogSelector);
    // Static QML modules keep their files under this prefix; imports between modules need it.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&engine, &QQmlEngine::exit, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    // What the window's first frame does not show waits for that frame (see FirstFrame), and
    // so does loading the network backend.
    halvern::FirstFrame::shared().hold();
    QObject::connect(&halvern::FirstFrame::shared(), &halvern::FirstFrame::passedChanged, [] {
        if (halvern::FirstFrame::shared().passed())
            halvern::NetworkMonitor::letWatch();
    });
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Halvern/App/MainWindow.qml")));
    halvern::QuickBackendChoice::apply();
    const std::unique_ptr<QObject> window(component.create());
    if (!window) {
        qCritical().noquote() << component.errorString();
        return 1;
    }
    installAccountActivityChecks();
    halvern::QuickBackendChoice::learnFrom(qobject_cast<QQuickWindow *>(window.get()));
    halvern::raiseOnLaterLaunch(instance, qobject_cast<QWindow *>(window.get()));
    // The views of a conversation's messages, which the start page does not show.
    halvern::preloadViewsAfterFirstFrame(qobject_cast<QQuickWindow *>(window.get()), &engine,
                                         {QUrl(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatConversationContent.qml"))});
    halvern::releaseMemoryAfterBursts(qobject_cast<QQuickWindow *>(window.get()));
    halvern::setAppIconAfterFirstFrame(qobject_cast<QQuickWindow *>(window.get()));
    // The real-window test reads the windows through it; without its variable nothing starts.
    halvern::UiProbe::startIfAsked(&app);
    // The start-up benchmark's measure; without its variable nothing happens.
    halvern::reportFirstFrameIfAsked(window.get());
    return app.exec();
}
