#include "app/root/OneInstance.h"

#include "model/folders/AppFolders.h"

#include <QDebug>
#include <QPointer>
#include <QWindow>

namespace halvern {

std::variant<std::unique_ptr<SingleInstance>, int> claimInstance(const QStringList &arguments)
{
    QString folder;
    try {
        folder = appSupportDirectory();
    } catch (...) {
        // No data folder to share: the store falls back to a temporary one of this run alone.
        return std::make_unique<SingleInstance>(QString());
    }
    auto instance = std::make_unique<SingleInstance>(folder);
    LaunchOutcome outcome = instance->claim();
    // Only another instance here can take the arguments; any other refusal says what it met.
    if (outcome.kind == LaunchOutcome::noAnswer)
        outcome = instance->handOver(arguments);
    if (outcome.isInstance()) {
        // A launch during the quit waits for this process to end; the folder is let go only
        // after the worker pool has finished what it writes there.
        instance->endWithApplication();
        return instance;
    }
    if (outcome.kind == LaunchOutcome::handedOver)
        return 0;
    qCritical().noquote() << outcome.localizedDescription();
    return 1;
}

void raiseOnLaterLaunch(SingleInstance &instance, QWindow *window)
{
    QObject::connect(&instance, &SingleInstance::activated, window, [target = QPointer<QWindow>(window)] {
        if (!target)
            return;
        target->setWindowStates(target->windowStates() & ~Qt::WindowMinimized);
        target->show();
        target->raise();
        target->requestActivate();
    });
}

} // namespace halvern
