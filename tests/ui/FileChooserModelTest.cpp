#include "TestRegistry.h"

#include "ui/files/FileChooserModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
