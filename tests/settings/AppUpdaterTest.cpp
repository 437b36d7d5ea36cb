/*
 * Checks that the updater passes state and commands between its callers and a backend it is given.
 * Most tests hand over a fake, keep a raw pointer to it, and then change its state or read its
 * counters while watching the updater's values and signals. The last test runs the null backend
 * over the standard preferences, which all tests share and which are therefore emptied before each
 * one.
 */
#include "TestRegistry.h"

#include "FakeUpdaterBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/window/AppUpdater.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

class AppUpdaterTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UserDefaults::standard().removeAll(); }

    void mirrorsTheBackendFromTheStart_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::newRow("can check at once") << true;
        QTest::newRow("cannot check at once") << false;
    }
    void mirrorsTheBackendFromTheStart()
    {
        QFETCH(bool, initial);
        auto backend = std::make_unique<FakeUpdaterBackend>(initial);
        // The pointer must be taken before the move, which leaves the unique_ptr null.
        FakeUpdaterBackend *fake = backend.get();
        AppUpdater updater(std::move(backend));
        // Construction alone starts the backend, exactly once. The fake reports its state as soon
        // as an observer registers, so the right value is there without any change.
        QCOMPARE(fake->starts, 1);
        QCOMPARE(updater.canCheckForUpdates(), initial);

        // Attached after construction, so the first report is not counted.
        QSignalSpy changed(&updater, &AppUpdater::canCheckForUpdatesChanged);
        fake->setCanCheck(!initial);
        QCOMPARE(updater.canCheckForUpdates(), !initial);
        QCOMPARE(changed.count(), 1);
        // The same value again announces nothing.
        fake->setCanCheck(!initial);
        QCOMPARE(changed.count(), 1);
    }

    void checksOnlyWhileACheckCanStart()
    {
        auto backend = std::make_unique<FakeUpdaterBackend>(false);
        FakeUpdaterBackend *fake = backend.get();
        AppUpdater updater(std::move(backend));
        updater.checkForUpdates();
        // The fake counts every request that reaches it, so zero means the updater itself held
        // this one back.
        QCOMPARE(fake->checks, 0);
        fake->setCanCheck(true);
        updater.checkForUpdates();
        QCOMPARE(fake->checks, 1);
    }

    void automaticChecksWriteThroughWithoutACopy()
    {
        auto backend = std::make_unique<FakeUpdaterBackend>();
        FakeUpdaterBackend *fake = backend.get();
        fake->automatic = true;
        AppUpdater updater(std::move(backend));
        QVERIFY(updater.automaticUpdateChecks());

        QSignalSpy changed(&updater, &AppUpdater::automaticUpdateChecksChanged);
        updater.setAutomaticUpdateChecks(false);
        QCOMPARE(fake->automatic, false);
        // The fake notifies its observer from inside the setter. A second signal sent by the
        // updater itself would make this 2.
        QCOMPARE(changed.count(), 1);
        // The mechanism's own value is what reads give, whoever changed it, and the switch hears
        // of a change the mechanism made itself.
        fake->changeAutomaticFromOutside(true);
        QVERIFY(updater.automaticUpdateChecks());
        QCOMPARE(changed.count(), 2);
    }

    void theLinuxBackendNeverChecksAndKeepsItsSwitchInAPreference()
    {
        AppUpdater updater(std::make_unique<NullUpdaterBackend>(UserDefaults::standard()));
        QVERIFY(!updater.canCheckForUpdates());
        QVERIFY(!updater.automaticUpdateChecks());
        updater.checkForUpdates();
        updater.setAutomaticUpdateChecks(true);
        // The optional tells a stored true from a key that was never written.
        QCOMPARE(UserDefaults::standard().boolean(QStringLiteral("update.automaticChecks")), std::optional<bool>(true));
        QVERIFY(!updater.canCheckForUpdates());
        // A second updater over the same preferences sees the stored switch, and each follows a
        // change the other makes.
        AppUpdater other(std::make_unique<NullUpdaterBackend>(UserDefaults::standard()));
        QVERIFY(other.automaticUpdateChecks());
        QSignalSpy followed(&other, &AppUpdater::automaticUpdateChecksChanged);
        // The two updaters share nothing but the preferences, so the change reaches the other one
        // through them.
        updater.setAutomaticUpdateChecks(false);
        QCOMPARE(followed.count(), 1);
        QVERIFY(!other.automaticUpdateChecks());
    }
};

HALVERN_TEST(AppUpdaterTest)
#include "AppUpdaterTest.moc"
