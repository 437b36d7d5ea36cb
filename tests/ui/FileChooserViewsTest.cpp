/*
 * Drives a file picker in a real QML window with key and mouse events and checks what it reports
 * back. Tests load the same small scene, which turns the picker's outcome into two plain
 * properties, set its folder, open it and then wait for the list to show what they need. Items are
 * looked up by object name across the whole window. The files are made once, before the tests, in
 * a temporary folder and in the home folder, and the tests count on exactly that set of rows.
 */
#include "QmlScene.h"
#include "TestRegistry.h"

#include "ui/KeyRouter.h"
#include "ui/Theme.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// The handlers leave the outcome in properties that can be polled. URLs are stored as strings so
// that picked compares with a QStringList, and rejections is a count, so a second rejection would
// show. The picker's folder is bound to root.folder, which the tests set before they open it.
const QByteArray scene = R"(
import QtQuick
import Halvern.Ui

Item {
    id: root
    property url folder
    property var picked: []
    property int rejections: 0
    property alias picker: picker
    FilePicker {
        id: picker
        title: "Choose Files"
        fileMode: FilePicker.OpenFiles
        currentFolder: root.folder
        onAccepted: root.picked = selectedFiles.map(url => url.toString())
        onRejected: root.rejections += 1
    }
}
)";

} // namespace

// The app's own file chooser, which every picker shows where the desktop has no dialog: rows
// chosen with Ctrl, a path typed in full, Return and Escape.
class FileChooserViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Starts at the window's content item and not at the scene's root, because a popup's items
    // live in the window's overlay. The tests read null as "not there".
    QQuickItem *overlayItem(QmlScene &s, const QString &name) { return findItem(s.window.contentItem(), name); }
    QList<QQuickItem *> rows(QmlScene &s)
    {
        QList<QQuickItem *> out;
        for (QQuickItem *item : allItems(s.window.contentItem()))
            if (item->objectName() == u"fileChooserRow" && item->isVisible())
                out << item;
        // The item tree promises no order on screen. Sorted by y, index 0 is the top row, which
        // the tests that use at() rely on.
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        return out;
    }
    bool openPicker(QmlScene &s, int rowCount = 3)
    {
        // Called by name through the meta-object, since this code knows the picker only as a
        // QObject.
        QMetaObject::invokeMethod(s.root->property("picker").value<QObject *>(), "open");
        // Waits for the exact number of rows, as the list may fill after the dialog shows. The
        // test folder gives 3: photos, one.png and two.png. The result is false on a timeout, so
        // callers wrap it in QVERIFY.
        return QTest::qWaitFor([&] {
            QQuickItem *dialog = overlayItem(s, QStringLiteral("fileChooserList"));
            return dialog && dialog->isVisible() && rows(s).size() == rowCount;
        });
    }
    QQuickItem *rowNamed(QmlScene &s, const QString &name)
    {
        for (QQuickItem *row : rows(s))
            if (row->property("name").toString() == name)
                return row;
        return nullptr;
    }
    void typeText(QmlScene &s, const QString &text)
    {
        // The keys go to the window and land in whichever item has the focus, so the focus must be
        // right before the call. toLatin1() gives 0 for a character outside Latin-1, so the text
        // has to stay within it.
        for (const QChar c : text)
            QTest::keyClick(&s.window, c.toLatin1());
    }
    void click(QmlScene &s, QQuickItem *item, Qt::KeyboardModifiers modifiers = {})
    {
        // Scene coordinates are the window's own, so the item must already be laid out inside the
        // window for the click to hit it.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&s.window, Qt::LeftButton, modifiers, centre.toPoint());
    }

private slots:
    void initTestCase()
    {
        KeyRouter::shared();
        // mkpath makes photos on the way to inner. inner stays empty, which the "Up button" row
        // counts on when it waits for 0 rows.
        QDir(m_dir.path()).mkpath(QStringLiteral("photos/inner"));
        QDir::home().mkpath(QStringLiteral("chooser-photos"));
        for (const QString &name : {m_dir.filePath("one.png"), m_dir.filePath("two.png"), m_dir.filePath("photos/sea.png"),
                                    QDir::home().filePath("chooser-photos/sea.png")}) {
            // Opening for writing is enough to create the file; the rows are found by name, so it
            // can stay empty.
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // Ctrl and a click choose two files, both shown as selected, in the light and the dark
    // look; Return opens them.
    void chooseTwoFiles()
    {
        QmlScene s;
        QVERIFY(s.load(scene, QSize(720, 560)));
        s.root->setProperty("folder", QUrl::fromLocalFile(m_dir.path()));
        QVERIFY(openPicker(s));
        // Row 0 is the folder photos, so rows 1 and 2 are the two files. The pointers are used
        // again after the clicks, so choosing a row must not rebuild the list.
        QList<QQuickItem *> shown = rows(s);
        click(s, shown.at(1));
        click(s, shown.at(2), Qt::ControlModifier);
        QTRY_VERIFY(shown.at(1)->property("selected").toBool() && shown.at(2)->property("selected").toBool());
        QVERIFY(!shown.at(0)->property("selected").toBool());
        // The theme is shared by the whole process and the loop ends on dark, so the look found
        // here is put back before going on.
        const bool wasDark = Theme::shared().dark();
        for (const bool dark : {false, true}) {
            Theme::shared().setDark(dark);
            QVERIFY(!s.screenshot(dark ? QStringLiteral("fileChooser-dark") : QStringLiteral("fileChooser-light")).isNull());
        }
        Theme::shared().setDark(wasDark);
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_COMPARE(s.root->property("picked").toStringList(),
                     (QStringList{QUrl::fromLocalFile(m_dir.filePath("one.png")).toString(),
                                  QUrl::fromLocalFile(m_dir.filePath("two.png")).toString()}));
        // Waits for the list item to be gone from the window, not merely hidden.
        QTRY_VERIFY(!overlayItem(s, QStringLiteral("fileChooserList")));
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // Ctrl+L goes to the path field; a typed folder opens on Return, a typed file is chosen;
    // a path to nothing says so and keeps the dialog open.
    void typedPaths()
    {
        QmlScene s;
        QVERIFY(s.load(scene, QSize(720, 560)));
        s.root->setProperty("folder", QUrl::fromLocalFile(m_dir.path()));
        QVERIFY(openPicker(s));
        QTest::keyClick(&s.window, Qt::Key_L, Qt::ControlModifier);
        // The typed characters follow the focus, so the path field must have it before the first
        // one is sent.
        QTRY_COMPARE(s.window.activeFocusItem()->objectName(), QStringLiteral("fileChooserPath"));
        typeText(s, m_dir.filePath(QStringLiteral("nothing")));
        QTest::keyClick(&s.window, Qt::Key_Return);
        // Declared outside the macro because the condition assigns it on each try, and it is read
        // again once a good path has been entered.
        QQuickItem *error = nullptr;
        QTRY_VERIFY((error = overlayItem(s, QStringLiteral("fileChooserError"))) && error->isVisible());
        QVERIFY(error->property("text").toString().contains(m_dir.filePath(QStringLiteral("nothing"))));

        QTest::keyClick(&s.window, Qt::Key_L, Qt::ControlModifier);
        typeText(s, m_dir.filePath(QStringLiteral("photos")));
        QTest::keyClick(&s.window, Qt::Key_Return);
        // photos holds inner and sea.png, so 2 rows instead of 3 show that the list has moved.
        QTRY_COMPARE(rows(s).size(), 2);
        QVERIFY(!error->isVisible());
        QTest::keyClick(&s.window, Qt::Key_L, Qt::ControlModifier);
        // Only the name is typed, with no folder before it; the expected URL shows that it is
        // taken within photos, the folder opened just before.
        typeText(s, QStringLiteral("sea.png"));
        QTest::keyClick(&s.window, Qt::Key_Return);
        QTRY_COMPARE(s.root->property("picked").toStringList(),
                     QStringList{QUrl::fromLocalFile(m_dir.filePath("photos/sea.png")).toString()});
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // Wherever the user goes, by a typed path (Ctrl+L, "/", "~") or the Up button, the path
    // field then shows the folder the list shows, and Open takes the file chosen there.
    void openTakesTheFileOfTheFolderGoneTo_data()
    {
        QTest::addColumn<QString>("start");   // below the test folder
        QTest::addColumn<QString>("keys");    // "ctrl+L", "/", "~" or "up"
        QTest::addColumn<QString>("typed");   // after the keys, %1 the test folder
        QTest::addColumn<QString>("target");  // the folder gone to, %1 the test folder, ~ the home
        QTest::newRow("Ctrl+L") << "" << "ctrl+L" << "%1/photos" << "%1/photos";
        QTest::newRow("slash") << "" << "/" << "%1/photos" << "%1/photos";
        QTest::newRow("tilde") << "" << "~" << "/chooser-photos" << "~/chooser-photos";
        QTest::newRow("Up button") << "photos/inner" << "up" << "" << "%1/photos";
    }
    void openTakesTheFileOfTheFolderGoneTo()
    {
        QFETCH(QString, start);
        QFETCH(QString, keys);
        QFETCH(QString, typed);
        QFETCH(QString, target);
        // "~/chooser-photos" loses its "~" and gets the home path in front; "%1/photos" gets the
        // test folder's path in place of %1.
        const QString folder = target.startsWith(u'~') ? QDir::homePath() + target.mid(1) : target.arg(m_dir.path());
        QmlScene s;
        QVERIFY(s.load(scene, QSize(720, 560)));
        s.root->setProperty("folder", QUrl::fromLocalFile(m_dir.filePath(start)));
        // An empty start is the test folder with its 3 rows; photos/inner has none.
        QVERIFY(openPicker(s, start.isEmpty() ? 3 : 0));
        if (keys == u"up") {
            click(s, overlayItem(s, QStringLiteral("fileChooserUp")));
        } else {
            if (keys == u"ctrl+L")
                QTest::keyClick(&s.window, Qt::Key_L, Qt::ControlModifier);
            else
                typeText(s, keys);
            // For "/" and "~" no shortcut came first, so that one key must itself have moved the
            // focus here.
            QTRY_COMPARE(s.window.activeFocusItem()->objectName(), QStringLiteral("fileChooserPath"));
            // "/" and "~" start the path; the rest is typed after them.
            const QString rest = typed.contains(QStringLiteral("%1")) ? typed.arg(m_dir.path()) : typed;
            // With "/" typed already, "/tmp/x/photos" goes on as "tmp/x/photos". After "~" the
            // rest, "/chooser-photos", keeps its slash.
            typeText(s, keys == u"/" ? rest.mid(1) : rest);
            QTest::keyClick(&s.window, Qt::Key_Return);
        }
        QQuickItem *sea = nullptr;
        // Neither starting folder holds a sea.png and both targets do, so this row appearing means
        // that the list has arrived.
        QTRY_VERIFY((sea = rowNamed(s, QStringLiteral("sea.png"))) != nullptr);
        QCOMPARE(overlayItem(s, QStringLiteral("fileChooserPath"))->property("text").toString(), folder + u'/');
        click(s, sea);
        click(s, overlayItem(s, QStringLiteral("fileChooserOpen")));
        QTRY_COMPARE(s.root->property("picked").toStringList(),
                     QStringList{QUrl::fromLocalFile(folder + QStringLiteral("/sea.png")).toString()});
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // A picker opens in the folder asked for when it exists, else in the home folder (a fresh
    // home has no Pictures): never on an error over an empty list.
    void opensInAFolderThatExists_data()
    {
        QTest::addColumn<QString>("asked"); // below the test folder; "-" for none
        QTest::addColumn<bool>("home");
        QTest::newRow("existing") << "photos" << false;
        QTest::newRow("missing") << "Pictures" << true;
        QTest::newRow("none") << "-" << true;
    }
    void opensInAFolderThatExists()
    {
        QFETCH(QString, asked);
        QFETCH(bool, home);
        QmlScene s;
        QVERIFY(s.load(scene, QSize(720, 560)));
        if (asked != u"-")
            s.root->setProperty("folder", QUrl::fromLocalFile(m_dir.filePath(asked)));
        // openPicker() is not used, since the number of rows in the home folder is not known.
        QMetaObject::invokeMethod(s.root->property("picker").value<QObject *>(), "open");
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = overlayItem(s, QStringLiteral("fileChooserPath"))) && field->isVisible());
        const QString folder = home ? QDir::homePath() : m_dir.filePath(asked);
        QTRY_COMPARE(field->property("text").toString(), folder + u'/');
        // The home folder has at least chooser-photos, made in initTestCase(), so an empty list
        // would be an error here too.
        QTRY_VERIFY(!rows(s).isEmpty());
        QVERIFY(!overlayItem(s, QStringLiteral("fileChooserError"))->isVisible());
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }

    // Escape cancels, and the keyboard's row is drawn while the list has the focus.
    void escapeCancels()
    {
        QmlScene s;
        QVERIFY(s.load(scene, QSize(720, 560)));
        s.root->setProperty("folder", QUrl::fromLocalFile(m_dir.path()));
        QVERIFY(openPicker(s));
        QTest::keyClick(&s.window, Qt::Key_Down);
        QTRY_VERIFY(rows(s).at(0)->property("selected").toBool());
        // border is a grouped property and is read as an object of its own; a width of 1 is the
        // outline that marks the keyboard's row.
        QCOMPARE(rows(s).at(0)->property("border").value<QObject *>()->property("width").toReal(), 1.0);
        QTest::keyClick(&s.window, Qt::Key_Escape);
        QTRY_COMPARE(s.root->property("rejections").toInt(), 1);
        QVERIFY(s.root->property("picked").toStringList().isEmpty());
        QVERIFY2(s.warnings().isEmpty(), qPrintable(s.warnings().join('\n')));
    }
};

HALVERN_TEST(FileChooserViewsTest)
#include "FileChooserViewsTest.moc"
