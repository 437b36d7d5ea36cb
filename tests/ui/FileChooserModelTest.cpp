#include "TestRegistry.h"

#include "ui/files/FileChooserModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halvern;

namespace {

// A folder with two subfolders, pictures, a text file and a hidden file.
struct Tree {
    QTemporaryDir dir;
    Tree()
    {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("photos/trip"));
        root.mkpath(QStringLiteral("Notes"));
        for (const char *name : {"b.png", "a10.png", "a9.PNG", "readme.txt", ".hidden.png", "photos/trip/sea.png"}) {
            QFile file(root.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
    QString path(const QString &name = {}) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};

QStringList names(const FileChooserModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), FileChooserModel::NameRole).toString();
    return out;
}

bool listed(FileChooserModel &model, const QString &folder)
{
    model.setFolder(QUrl::fromLocalFile(folder));
    return QTest::qWaitFor([&] { return !model.loading() && model.folderPath() == QDir::cleanPath(folder); });
}

QList<QUrl> files(const Tree &tree, const QStringList &names)
{
    QList<QUrl> out;
    for (const QString &name : names)
        out << QUrl::fromLocalFile(tree.path(name));
    return out;
}

// Files (or with a trailing "/" folders) whose names are given as bytes, which Qt's own file
// functions cannot name when they are not UTF-8 (nor QTemporaryDir remove); removed with it.
struct NativeFiles {
    QList<QByteArray> made;
    ~NativeFiles()
    {
        for (auto path = made.crbegin(); path != made.crend(); ++path)
            path->endsWith('/') ? ::rmdir(path->chopped(1).constData()) : ::unlink(path->constData());
    }
    bool make(const QByteArray &path)
    {
        const bool folder = path.endsWith('/');
        bool done = false;
        if (folder) {
            done = ::mkdir(path.chopped(1).constData(), 0755) == 0;
        } else {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            done = fd >= 0 && ::close(fd) == 0;
        }
        if (done)
            made << path;
        return done;
    }
};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray chosenPath(const QSignalSpy &chose)
{
    return chose.isEmpty() ? QByteArray() : nativePathOfUrl(chose.last().at(0).value<QList<QUrl>>().value(0));
}

} // namespace

class FileChooserModelTest : public QObject {
    Q_OBJECT

private slots:
    // Folders first, then files in the order of their names with numbers as numbers; hidden
    // entries left out; filters choose files only, in any letter case.
    void listsFoldersThenFiles_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("every file") << QStringList{}
                                    << QStringList{"Notes", "photos", "a9.PNG", "a10.png", "b.png", "readme.txt"};
        QTest::newRow("images") << QStringList{"Images (*.png *.jpg)"}
                                << QStringList{"Notes", "photos", "a9.PNG", "a10.png", "b.png"};
    }
    void listsFoldersThenFiles()
    {
        QFETCH(QStringList, filters);
        QFETCH(QStringList, expected);
        Tree tree;
        FileChooserModel model;
        model.setNameFilters(filters);
        QVERIFY(listed(model, tree.path()));
        QCOMPARE(names(model), expected);
    }

    // A typed path opens a folder, chooses a file or says that nothing is there; "~/" is the
    // home folder and a relative path starts at the folder shown. A save also takes a new name
    // in a folder that exists.
    void typedPath_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder");  // the folder shown after, from the tree
        QTest::addColumn<QString>("chosen");  // the file chosen, from the tree, or none
        QTest::addColumn<bool>("error");
        const int open = FileChooserModel::OpenFiles;
        const int save = FileChooserModel::SaveFile;
        QTest::newRow("absolute folder") << open << "%1/photos/trip" << "photos/trip" << "" << false;
        QTest::newRow("relative folder") << open << "photos" << "photos" << "" << false;
        QTest::newRow("parent folder") << open << "photos/trip/../.." << "" << "" << false;
        QTest::newRow("file") << open << "%1/b.png" << "" << "b.png" << false;
        QTest::newRow("relative file, spaces around") << open << "  photos/trip/sea.png " << "" << "photos/trip/sea.png" << false;
        QTest::newRow("file URL") << open << "file://%1/readme.txt" << "" << "readme.txt" << false;
        QTest::newRow("nothing there") << open << "%1/missing.png" << "" << "" << true;
        QTest::newRow("new name to open") << open << "new.json" << "" << "" << true;
        QTest::newRow("new name to save") << save << "new.json" << "" << "new.json" << false;
        QTest::newRow("save in a missing folder") << save << "nowhere/new.json" << "" << "" << true;
    }
    void typedPath()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(QString, chosen);
        QFETCH(bool, error);
        Tree tree;
        FileChooserModel model;
        model.setMode(FileChooserModel::Mode(mode));
        QVERIFY(listed(model, tree.path()));
        QSignalSpy chose(&model, &FileChooserModel::chosen);
        const bool taken = model.enterPath(typed.contains(QStringLiteral("%1")) ? typed.arg(tree.path()) : typed);
        QCOMPARE(taken, !error);
        QCOMPARE(model.folderPath(), QDir::cleanPath(tree.path(folder)));
        if (chosen.isEmpty()) {
            QCOMPARE(chose.count(), 0);
        } else {
            QCOMPARE(chose.count(), 1);
            QCOMPARE(chose.at(0).at(0).value<QList<QUrl>>(), files(tree, {chosen}));
        }
        QCOMPARE(model.errorText().isEmpty(), !error);
        if (error)
            QVERIFY2(model.errorText().contains(tree.path()), qPrintable(model.errorText()));
        QVERIFY(!model.loading() || QTest::qWaitFor([&] { return !model.loading(); }));
    }

    void homeFolderFromTilde()
    {
        FileChooserModel model;
        QVERIFY(model.enterPath(QStringLiteral("~/")));
        QCOMPARE(model.folderPath(), QDir::homePath());
    }

    // Ctrl adds single files and Shift takes a run; Open chooses exactly the files that show as
    // selected, and folders in the run stay out of the choice.
    void severalFilesWithCtrlAndShift()
    {
        Tree tree;
        FileChooserModel model;
        model.setMode(FileChooserModel::OpenFiles);
        QVERIFY(listed(model, tree.path()));
        // Notes, photos, a9.PNG, a10.png, b.png, readme.txt
        model.choose(2);
        model.choose(4, Qt::ControlModifier);
        QCOMPARE(model.selectedFiles(), files(tree, {"a9.PNG", "b.png"}));
        model.choose(2, Qt::ControlModifier);
        QCOMPARE(model.selectedFiles(), files(tree, {"b.png"}));
        model.choose(1);
        model.choose(3, Qt::ShiftModifier);
        QCOMPARE(model.selectedFiles(), files(tree, {"a9.PNG", "a10.png"}));
        QVERIFY(model.data(model.index(1), FileChooserModel::SelectedRole).toBool());
        QVERIFY(!model.data(model.index(4), FileChooserModel::SelectedRole).toBool());
        QSignalSpy chose(&model, &FileChooserModel::chosen);
        model.acceptSelection();
        QCOMPARE(chose.count(), 1);
        QCOMPARE(chose.at(0).at(0).value<QList<QUrl>>(), files(tree, {"a9.PNG", "a10.png"}));
    }

    // Where one file is asked for, Ctrl and Shift choose one row like a plain click.
    void oneFileOnly()
    {
        Tree tree;
        FileChooserModel model;
        model.setMode(FileChooserModel::OpenFile);
        QVERIFY(listed(model, tree.path()));
        model.choose(2);
        model.choose(4, Qt::ControlModifier);
        model.choose(5, Qt::ShiftModifier);
        QCOMPARE(model.selectedFiles(), files(tree, {"readme.txt"}));
    }

    // Nothing looks selected when a folder opens, and Open then takes nothing; a selected
    // folder opens on Open (Return) and a double-clicked file is chosen.
    void openTakesOnlyWhatIsSelected()
    {
        Tree tree;
        FileChooserModel model;
        model.setMode(FileChooserModel::OpenFiles);
        QVERIFY(listed(model, tree.path()));
        QSignalSpy chose(&model, &FileChooserModel::chosen);
        QCOMPARE(model.currentRow(), -1);
        QVERIFY(!model.canAccept());
        model.acceptSelection();
        QCOMPARE(chose.count(), 0);
        model.choose(1);
        QVERIFY(model.canAccept());
        model.acceptSelection();
        QVERIFY(listed(model, tree.path("photos")));
        QCOMPARE(names(model), QStringList{"trip"});
        model.activate(0);
        QTRY_COMPARE(names(model), QStringList{"sea.png"});
        model.activate(0);
        QCOMPARE(chose.count(), 1);
        QCOMPARE(chose.at(0).at(0).value<QList<QUrl>>(), files(tree, {"photos/trip/sea.png"}));
        model.goUp();
        QCOMPARE(model.folderPath(), tree.path("photos"));
    }

    // Names that are not UTF-8 are listed, shown with replacement characters, and a file
    // chosen among them (or in a folder of such a name) is the file of those very bytes.
    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("folder"); // made below the tree, "" for the tree itself
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lone continuation byte") << QByteArray() << QByteArray("a\xff" "b") << QString::fromUtf8("a\uFFFDb");
        QTest::newRow("Latin-1") << QByteArray() << QByteArray("caf\xe9") << QString::fromUtf8("caf\uFFFD");
        QTest::newRow("cut sequence at the start") << QByteArray() << QByteArray("\xc3x") << QString::fromUtf8("\uFFFDx");
        QTest::newRow("encoded surrogate") << QByteArray() << QByteArray("\xed\xa0\x80z") << QString::fromUtf8("\uFFFD\uFFFD\uFFFDz");
        QTest::newRow("cut sequence at the end") << QByteArray() << QByteArray("ok\xe2\x82") << QString::fromUtf8("ok\uFFFD\uFFFD");
        QTest::newRow("in a folder so named") << QByteArray("dir\xfe") << QByteArray("inner\xff.txt") << QString::fromUtf8("inner\uFFFD.txt");
    }
    void namesThatAreNotUtf8()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        Tree tree;
        NativeFiles made;
        const QByteArray root = native(tree.path());
        QByteArray where = root;
        if (!folder.isEmpty()) {
            where = root + '/' + folder;
            QVERIFY(made.make(where + '/'));
        }
        QVERIFY(made.make(where + '/' + name));
        FileChooserModel model;
        model.setMode(FileChooserModel::OpenFiles);
        QVERIFY(listed(model, tree.path()));
        if (!folder.isEmpty()) {
            const int row = int(names(model).indexOf(QString::fromUtf8(folder)));
            QVERIFY2(row >= 0, qPrintable(names(model).join(u'|')));
            model.activate(row);
            QVERIFY(QTest::qWaitFor([&] { return !model.loading() && model.rowCount() == 1; }));
            QCOMPARE(model.folder(), urlOfNativePath(where));
        }
        const int row = int(names(model).indexOf(shown));
        QVERIFY2(row >= 0, qPrintable(names(model).join(u'|')));
        model.choose(row);
        QCOMPARE(nativePathOfUrl(model.selectedFiles().value(0)), where + '/' + name);
        QSignalSpy chose(&model, &FileChooserModel::chosen);
        model.acceptSelection();
        QCOMPARE(chosenPath(chose), where + '/' + name);
    }

    // Typed paths a person may paste: a file URL of this machine's "localhost", a user's home
    // folder, a "%2F" that is part of a name (which no name can hold), a name's raw bytes
    // percent-encoded, and a URL that is not one, which says so.
    void unusualTypedPaths_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder"); // the folder shown after: "" the tree, "~user" that home
        QTest::addColumn<QByteArray>("chosen"); // below the tree, or none
        QTest::addColumn<QString>("error");  // what the error names, or none
        QTest::newRow("localhost URL") << "file://localhost<tree>/readme.txt" << "" << QByteArray("readme.txt") << "";
        QTest::newRow("localhost folder") << "file://localhost<tree>/photos" << "photos" << QByteArray() << "";
        QTest::newRow("another host") << "file://elsewhere<tree>/readme.txt" << "" << QByteArray() << "file://elsewhere";
        QTest::newRow("a user's home") << "~<user>/" << "~user" << QByteArray() << "";
        QTest::newRow("an unknown user") << "~no-such-user-here/x" << "" << QByteArray() << "~no-such-user-here/x";
        QTest::newRow("%2F in a name") << "file://<tree>/photos%2Ftrip" << "" << QByteArray() << "photos%2Ftrip";
        QTest::newRow("encoded bytes") << "file://<tree>/caf%E9" << "" << QByteArray("caf\xe9") << "";
        QTest::newRow("malformed URL") << "file://%zz" << "" << QByteArray() << "file://%zz";
    }
    void unusualTypedPaths()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(QByteArray, chosen);
        QFETCH(QString, error);
        Tree tree;
        NativeFiles made;
        QVERIFY(made.make(native(tree.path()) + "/caf\xe9"));
        const QString user = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
        const QString userHome = QFile::decodeName(::getpwuid(::getuid())->pw_dir);
        FileChooserModel model;
        model.setMode(FileChooserModel::OpenFiles);
        QVERIFY(listed(model, tree.path()));
        QSignalSpy chose(&model, &FileChooserModel::chosen);
        const bool taken = model.enterPath(typed.replace(QStringLiteral("<tree>"), tree.path()).replace(QStringLiteral("<user>"), user));
        QCOMPARE(taken, error.isEmpty());
        QCOMPARE(model.folderPath(), folder == u"~user" ? QDir::cleanPath(userHome) : QDir::cleanPath(tree.path(folder)));
        QCOMPARE(chosenPath(chose), chosen.isEmpty() ? QByteArray() : native(tree.path()) + '/' + chosen);
        if (error.isEmpty())
            QCOMPARE(model.errorText(), QString());
        else
            QVERIFY2(model.errorText().contains(error), qPrintable(model.errorText()));
        QVERIFY(!model.loading() || QTest::qWaitFor([&] { return !model.loading(); }));
    }

    // With a hundred thousand files selected a change of the selection stays cheap: the Open
    // button reads canAccept on every one.
    void aHugeSelectionChangesCheaply()
    {
        QTemporaryDir dir;
        constexpr int count = 100000;
        for (int each = 0; each < count; ++each) {
            QFile file(dir.filePath(QStringLiteral("f%1").arg(each)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FileChooserModel model;
        model.setMode(FileChooserModel::OpenFiles);
        model.setFolder(QUrl::fromLocalFile(dir.path()));
        QVERIFY(QTest::qWaitFor([&] { return !model.loading(); }, 120000));
        QCOMPARE(model.rowCount(), count);
        model.choose(0);
        model.choose(count - 1, Qt::ShiftModifier);
        QVERIFY(model.canAccept());
        QCOMPARE(model.selectedFiles().size(), count);
        QElapsedTimer timer;
        timer.start();
        constexpr int changes = 20;
        for (int each = 0; each < changes; ++each) {
            model.choose(count / 2, Qt::ControlModifier);
            QVERIFY(model.canAccept());
        }
        // Building the list of files took over 200 ms for each change; the count it keeps
        // takes well under a millisecond. The bound holds on a loaded machine.
        const qint64 perChange = timer.elapsed() / changes;
        QVERIFY2(perChange < 40, qPrintable(QStringLiteral("%1 ms per change").arg(perChange)));
        QCOMPARE(model.selectedFiles().size(), count);
    }

    // Choosing a folder lists folders alone; Open takes the folder typed in the path field (not
    // only one selected below it), the selected one, or with none the folder shown.
    void choosingAFolder_data()
    {
        QTest::addColumn<QString>("typed"); // "" for the field as it shows the folder
        QTest::addColumn<int>("row");       // the row selected before Open, or -1
        QTest::addColumn<QString>("chosen");
        QTest::newRow("typed folder") << "%1/photos/trip" << -1 << "photos/trip";
        QTest::newRow("typed relative folder") << "photos" << -1 << "photos";
        QTest::newRow("selected folder") << "" << 0 << "Notes";
        QTest::newRow("the folder shown") << "" << -1 << "";
    }
    void choosingAFolder()
    {
        QFETCH(QString, typed);
        QFETCH(int, row);
        QFETCH(QString, chosen);
        Tree tree;
        FileChooserModel model;
        model.setMode(FileChooserModel::OpenFolder);
        QVERIFY(listed(model, tree.path()));
        QCOMPARE(names(model), (QStringList{"Notes", "photos"}));
        QVERIFY(model.canAccept());
        if (row >= 0)
            model.choose(row);
        QSignalSpy chose(&model, &FileChooserModel::chosen);
        model.accept(typed.isEmpty() ? model.shownPath() : QString(typed).replace(QStringLiteral("%1"), tree.path()));
        QCOMPARE(chose.count(), 1);
        QCOMPARE(chose.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(tree.path(chosen)))});
        QCOMPARE(model.errorText(), QString());
    }

    // A save keeps its proposed name while the user moves between folders (and Save goes into
    // a folder clicked); a name that exists is asked about, and only replacing it chooses it. A name typed without a suffix takes the
    // default one.
    void aSaveKeepsItsNameAndAsksBeforeReplacing()
    {
        Tree tree;
        FileChooserModel model;
        model.setMode(FileChooserModel::SaveFile);
        model.setDefaultSuffix(QStringLiteral("txt"));
        model.setProposedName(QStringLiteral("readme.txt"));
        QVERIFY(listed(model, tree.path("photos")));
        QCOMPARE(model.shownPath(), tree.path("photos/readme.txt"));
        model.activate(0); // trip
        QVERIFY(QTest::qWaitFor([&] { return !model.loading(); }));
        QCOMPARE(model.shownPath(), tree.path("photos/trip/readme.txt"));
        model.goUp();
        model.goUp();
        QCOMPARE(model.shownPath(), tree.path("readme.txt"));
        QSignalSpy chose(&model, &FileChooserModel::chosen);
        // A folder clicked keeps the name, and Save goes into it.
        QVERIFY(QTest::qWaitFor([&] { return !model.loading(); }));
        model.choose(int(names(model).indexOf(QStringLiteral("photos"))));
        QCOMPARE(model.shownPath(), tree.path("readme.txt"));
        model.accept(model.shownPath());
        QCOMPARE(model.shownPath(), tree.path("photos/readme.txt"));
        QCOMPARE(chose.count(), 0);
        model.goUp();
        QSignalSpy asked(&model, &FileChooserModel::replaceQuestionChanged);
        model.accept(model.shownPath());
        QCOMPARE(chose.count(), 0);
        QCOMPARE(model.replaceName(), QStringLiteral("readme.txt"));
        QCOMPARE(model.replaceFolder(), tree.path());
        model.keepExisting();
        QCOMPARE(model.replaceName(), QString());
        QCOMPARE(chose.count(), 0);
        model.accept(model.shownPath());
        model.replaceExisting();
        QCOMPARE(chose.count(), 1);
        QCOMPARE(chose.at(0).at(0).value<QList<QUrl>>(), files(tree, {"readme.txt"}));
        QCOMPARE(asked.count(), 4);
        // Typed without its suffix it is the same file, asked about again.
        model.accept(tree.path("readme"));
        QCOMPARE(model.replaceName(), QStringLiteral("readme.txt"));
        QCOMPARE(chose.count(), 1);
        model.accept(tree.path("fresh"));
        QCOMPARE(chose.count(), 2);
        QCOMPARE(chose.at(1).at(0).value<QList<QUrl>>(), files(tree, {"fresh.txt"}));
    }

    // A folder that cannot be read lists nothing and says so.
    void unreadableFolder()
    {
        Tree tree;
        FileChooserModel model;
        QVERIFY(listed(model, tree.path("gone")));
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.errorText().contains(tree.path("gone")));
    }
};

HALVERN_TEST(FileChooserModelTest)
#include "FileChooserModelTest.moc"
