/*
 * Holds the process-wide motion and text-size state that QML and C++ read from one object. The
 * application state feeds m_active, and a gsettings child process, started when shared() first
 * builds the object, feeds m_reducedMotion later through the event loop. All properties share the
 * signal changed(), so each setter emits it only on a real change.
 */
#include "MascotMotion.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTimer>

namespace halvern {

MascotMotion::MascotMotion()
{
    // Without a GUI application the cast gives null and m_active keeps its default, true.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_active = app->applicationState() == Qt::ApplicationActive;
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The window's scene phase: only an active application animates.
            const bool active = state == Qt::ApplicationActive;
            if (active != m_active) {
                m_active = active;
                emit changed();
            }
        });
    }
}

MascotMotion &MascotMotion::shared()
{
    static MascotMotion *instance = [] {
        auto *motion = new MascotMotion;
        // Ends with the application, and with it any settings read still running.
        motion->setParent(QCoreApplication::instance());
        motion->readDesktopSetting();
        return motion;
    }();
    return *instance;
}

MascotMotion *MascotMotion::create(QQmlEngine *, QJSEngine *)
{
    // The engine would otherwise take ownership of the singleton and delete it, while shared()
    // still hands it out.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void MascotMotion::setReducedMotion(bool value)
{
    // Set before the comparison, so that even a call with the current value keeps a later desktop
    // answer from replacing it.
    m_injected = true;
    if (m_reducedMotion == value)
        return;
    m_reducedMotion = value;
    emit changed();
}

void MascotMotion::setActive(bool value)
{
    // A value set here lasts until the next application state change that differs from it.
    if (m_active == value)
        return;
    m_active = value;
    emit changed();
}

void MascotMotion::setTextScale(qreal value)
{
    // A relative comparison, so rounding noise in the scale does not count as a change.
    if (qFuzzyCompare(m_textScale, value))
        return;
    m_textScale = value;
    emit changed();
}

void MascotMotion::setAccessibilityTextSize(bool value)
{
    if (m_accessibilityTextSize == value)
        return;
    m_accessibilityTextSize = value;
    emit changed();
}

void MascotMotion::readDesktopSetting()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    // Offscreen (tests, screenshots, benchmarks) there is no desktop to ask.
    if (gsettings.isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen")
        || qEnvironmentVariableIsSet("HALVERN_NO_DESKTOP_SETTINGS"))
        return;
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        const QByteArray out = process->readAllStandardOutput().trimmed();
        process->deleteLater();
        // A value set by a test (or earlier) wins over the desktop's.
        if (m_injected || status != QProcess::NormalExit || code != 0)
            return;
        // The setting says whether animations are enabled, so its meaning is inverted here:
        // "false" gives reduced motion, and any other output counts as animations on.
        const bool reduced = out == "false";
        if (reduced != m_reducedMotion) {
            m_reducedMotion = reduced;
            emit changed();
        }
    });
    // A process that fails to start emits errorOccurred but never finished, so it needs its own
    // deletion. After a kill both may ask for it, which deleteLater() allows.
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    // A hung settings daemon must not leave a child behind.
    QTimer::singleShot(3000, process, [process] { process->kill(); });
    process->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                               QStringLiteral("enable-animations")});
}

} // namespace halvern
