// A launch of the app reduced to its single instance, for tests that need real processes:
//
//   serve <data folder> <gate file>   the running instance. Says "claimed"; on "quit" (a line on
//       its input) it quits as the app does: while it quits it says "quitting" and waits, taking
//       events, for "end"; work left on the worker pool waits for the gate file. It says
//       "instance gone" once its SingleInstance object is gone, before the application's end.
//   launch <data folder>              a later launch: says what it met ("claimed", "handedOver" …).

#include "platform/async/WorkerPool.h"
#include "platform/desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QtConcurrent>

#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace halvern;

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

const char *kindName(LaunchOutcome::Kind kind)
{
    switch (kind) {
    case LaunchOutcome::claimed:
        return "claimed";
    case LaunchOutcome::handedOver:
        return "handedOver";
    case LaunchOutcome::noAnswer:
        return "noAnswer";
    case LaunchOutcome::stillQuitting:
        return "stillQuitting";
    case LaunchOutcome::heldElsewhere:
        return "heldElsewhere";
    case LaunchOutcome::notWritable:
        return "notWritable";
    }
    return "?";
}

// Lines of the standard input, as they come, on the event loop.
class InputLines : public QObject {
    Q_OBJECT
public:
    InputLines() : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                m_notifier.setEnabled(false);
                return;
            }
            m_pending.append(buffer, got);
            for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0; m_pending.remove(0, end + 1))
                emit line(m_pending.left(end));
        });
    }

signals:
    void line(const QByteArray &text);

private:
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

int serve(QCoreApplication &app, const QString &folder, const QString &gate)
{
    auto instance = std::make_unique<SingleInstance>(folder);
    if (!instance->claim().isInstance()) {
        say("not claimed");
        return 2;
    }
    instance->endWithApplication();
    InputLines input;
    QObject::connect(&input, &InputLines::line, &app, [](const QByteArray &text) {
        if (text == "quit")
            QCoreApplication::quit();
    });
    // As the app's quit waits for its replies to stop, taking events meanwhile.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&input, gate] {
        const QFuture<void> work = QtConcurrent::run(&workerPool(), [gate] {
            const QDeadlineTimer limit(60000);
            while (!QFile::exists(gate) && !limit.hasExpired())
                QThread::msleep(10);
        });
        say("quitting");
        QEventLoop wait;
        QObject::connect(&input, &InputLines::line, &wait, [&wait](const QByteArray &text) {
            if (text == "end")
                wait.quit();
        });
        wait.exec();
    });
    say("claimed");
    const int code = app.exec();
    instance.reset();
    say("instance gone");
    return code;
}

int launch(const QString &folder)
{
    SingleInstance instance(folder);
    LaunchOutcome outcome = instance.claim();
    if (outcome.kind == LaunchOutcome::noAnswer)
        outcome = instance.handOver({QStringLiteral("halvern-ai"), QStringLiteral("--from-a-helper")}, 30000);
    say(kindName(outcome.kind));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments[1] == u"serve")
        return serve(app, arguments[2], arguments[3]);
    if (arguments.size() == 3 && arguments[1] == u"launch")
        return launch(arguments[2]);
    std::fprintf(stderr, "usage: %s serve <folder> <gate> | launch <folder>\n", argv[0]);
    return 64;
}

#include "SingleInstanceHelper.moc"
