#include "mcp/manager/MCPManager.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include <csignal>

int main(int argc, char *argv[])
{
    // A peer closing a pipe or socket must end that operation, not the application.
    std::signal(SIGPIPE, SIG_IGN);

    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Osterby"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("osterby.app"));
    QGuiApplication::setApplicationName(QStringLiteral("HalvernAI"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("HalvernAI"));
    QGuiApplication::setDesktopFileName(QStringLiteral("Osterby.HalvernAI"));

    // Agent turns see the tools of the user's MCP servers.
    halvern::installMCPToolSupply();

    QQmlApplicationEngine engine;
    // Static QML modules keep their files under this prefix; imports between modules need it.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvern/App/MainWindow.qml")));
    return app.exec();
}
