/*
 * Loads the chat bubble views from QML and checks them as drawn and as clicked. Some tests only
 * collect load warnings, either for a module's view or for a generated QML file. The others build
 * a Scene, which puts the QML root into a real window, and then read item properties, send mouse
 * events, grab pixels or count frames. Bubble signals are counted in properties of the root item,
 * and changes to the model in C++ are followed through to the views. Views may react late, so
 * results that need time are awaited with the QTRY macros.
 */
#include "QmlLoad.h"
#include "QuickItems.h"
#include "TestRegistry.h"


#include "chat/bubble/AssistantPartsModel.h"
#include "chat/bubble/MessageBubbleModel.h"

#include "model/values/MessagePart.h"
#include "platform/defaults/UserDefaults.h"

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

// Statically linked QML plugins have to be imported by name, or the imports of Halvern.Chat and
// Halvern.Ui in the QML below may not resolve.
Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)

using namespace halvern;

namespace {

// A bubble of 640 pt inside a window, with counters for the bubble's signals.
QByteArray bubbleQml(const QByteArray &modelProperties)
{
    // The properties are pasted into the body of the MessageBubbleModel, so they must be valid QML
    // bindings separated by semicolons. The bubble's handlers count on their parent, the root
    // item, where the tests read the totals through property().
    return "import QtQuick\nimport Halvern.Chat\n"
           "Item { width: 700; height: 500\n"
           "  property int toggles: 0\n  property int deletes: 0\n  property int edits: 0\n  property int regenerations: 0\n"
           "  MessageBubble { objectName: 'bubble'; width: 640\n"
           "    onToggleSelection: parent.toggles++\n    onDeleteRequested: parent.deletes++\n"
           "    onEditRequested: parent.edits++\n    onRegenerateRequested: parent.regenerations++\n"
           "    model: MessageBubbleModel { objectName: 'model'; "
        + modelProperties + " } } }\n";
}

// A window showing one QML root. The order of the members matters: they are destroyed in reverse,
// so the window goes first, then the root, and the engine outlives the objects it created.
struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow window;

    bool load(const QByteArray &qml)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The URL names no file to read. It serves as the base for relative names and appears in
        // error messages.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Bubble.qml")));
        root.reset(component.create());
        // create() returns null when the QML has errors; the text is logged so that a failed load
        // explains itself.
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        auto *item = qobject_cast<QQuickItem *>(root.get());
        window.resize(700, 500);
        // This sets the visual parent only. The root stays owned by the unique_ptr.
        item->setParentItem(window.contentItem());
        window.show();
        // Mouse events, grabbed pixels and frame counts need a window that is really on screen, so
        // load() succeeds only once it is exposed.
        return QTest::qWaitForWindowExposed(&window);
    }
    template<typename T = QQuickItem>
    T *find(const char *name) const { return root->findChild<T *>(QString::fromLatin1(name)); }
    // Segments are looked up by row, so segment(2) searches for "segment2". The view may appear
    // some time after the model has changed, so tests wait for it first.
    QQuickItem *segment(int index) const
    {
        return test::findItem(qobject_cast<QQuickItem *>(root.get()), QStringLiteral("segment%1").arg(index));
    }
    MessageBubbleModel *model() const { return find<MessageBubbleModel>("model"); }
    // QTest's mouse functions take window coordinates, so the middle of the item is mapped from
    // its own coordinates to the scene.
    QPoint centerOf(const QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
};

// Turns parts into a single-quoted string literal for QML. Backslashes must be doubled before
// quotes are escaped: it's becomes it\'s, while the other order would double the new backslash and
// end the string early at the quote.
QByteArray jsonText(const QList<MessagePart> &parts)
{
    QByteArray json = encodeMessageParts(parts);
    return "'" + json.replace('\\', "\\\\").replace('\'', "\\'") + "'";
}

} // namespace

// The temporary folder is shared by the tests of this class. Generated QML files and the test
// picture go there, and it is deleted with the test object.
class BubbleViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void viewsLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("bubble") << "Halvern.Chat/MessageBubble";
        QTest::newRow("parts view") << "Halvern.Chat/AssistantPartsView";
        QTest::newRow("thumbnail") << "Halvern.Chat/MessageAttachmentThumbnail";
        QTest::newRow("preview") << "Halvern.Chat/BubblePreview";
    }
    void viewsLoadWithoutWarnings()
    {
        QFETCH(QString, url);
        const QStringList warnings = test::loadQmlAndCollectWarnings(url);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void variantsLoadWithoutWarnings_data()
    {
        QTest::addColumn<QByteArray>("properties");
        // The streaming and the finished row share these parts, so the same mix of reasoning,
        // markdown, an ordinary call and a to-do call is loaded in both states.
        const QByteArray parts = jsonText({ReasoningPart{"Plan", std::nullopt, std::nullopt}, QString("Hello **there**"),
                                           ToolCallPart{"1", "read", "{\"path\":\"a.txt\"}"},
                                           ToolCallPart{"2", "todowrite", "{\"todos\":[]}"}});
        // The image points to a path that does not exist, so this row also covers loading a bubble
        // whose attachment cannot be shown.
        QTest::newRow("user with attachments")
            << QByteArray("role: 'user'; content: 'Look'; attachmentsJson: JSON.stringify([{id: '1B0F5E0C-5B7B-4C0D-9C55-3F4A2B1C0D9E', "
                          "kind: 'image', name: 'a.png', location: '/nonexistent/a.png', mimeType: 'image/png'}, "
                          "{id: '2B0F5E0C-5B7B-4C0D-9C55-3F4A2B1C0D9E', kind: 'file', name: 'b.pdf', location: 'b.pdf', "
                          "mimeType: 'application/pdf'}])");
        QTest::newRow("streaming parts") << "role: 'assistant'; isGenerating: true; partsJson: " + parts;
        QTest::newRow("finished parts") << "role: 'assistant'; content: 'Hello'; partsJson: " + parts;
        QTest::newRow("thinking") << QByteArray("role: 'assistant'; isGenerating: true");
        // The doubled backslash leaves \n for the QML string, which then turns it into a line
        // break.
        QTest::newRow("markdown") << QByteArray("role: 'assistant'; content: '# Title\\n\\n- a\\n- b'");
        QTest::newRow("error") << QByteArray("role: 'assistant'; isError: true; content: 'Failed'");
        QTest::newRow("system") << QByteArray("role: 'system'; content: 'Summary'");
        QTest::newRow("selecting") << QByteArray("role: 'user'; content: 'Hi'; isSelecting: true; isSelected: true");
    }
    void variantsLoadWithoutWarnings()
    {
        QFETCH(QByteArray, properties);
        // The row's tag becomes the file name, so "user with attachments" is written to
        // user_with_attachments.qml and rows do not overwrite each other.
        QFile file(m_dir.filePath(QStringLiteral("%1.qml").arg(QTest::currentDataTag()).replace(' ', '_')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bubbleQml(properties));
        // Closing flushes the text to disk before the loader opens the same file.
        file.close();
        const QStringList warnings = test::loadQmlAndCollectWarnings(QUrl::fromLocalFile(file.fileName()).toString());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // A user bubble is tinted with its tail at the bottom right, and a bubble that a clipping
    // list has scrolled out of its view draws nothing (the toolbar above the list stays clear).
    void theBubbleFillStaysInsideItsClip()
    {
        Scene scene;
        // The clipping item starts at y 100. The first bubble therefore begins at 100 - 90 = 10 in
        // the window, outside the clip, and the second at 100 + 40 = 140, inside it.
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Chat\nimport Halvern.Ui\n"
                           "Rectangle { width: 700; height: 500; color: Theme.background\n"
                           "  Item { y: 100; width: 700; height: 400; clip: true\n"
                           "    MessageBubble { objectName: 'above'; y: -90; width: 640\n"
                           "      model: MessageBubbleModel { role: 'user'; content: 'Scrolled away' } }\n"
                           "    MessageBubble { objectName: 'shown'; y: 40; width: 640\n"
                           "      model: MessageBubbleModel { role: 'user'; content: 'In view' } } } }\n"));
        // Gives the box in window coordinates. When the box is not found the rectangle is empty,
        // and the height checks below fail.
        auto boxOf = [&scene](const char *bubble) {
            auto *box = test::findItem(scene.find<QQuickItem>(bubble), QStringLiteral("bubbleBox"));
            return box ? box->mapRectToScene(QRectF(0, 0, box->width(), box->height())) : QRectF();
        };
        const QRectF above = boxOf("above");
        const QRectF shown = boxOf("shown");
        // The box must have a real height and end above the clip's top edge at 100. Otherwise an
        // empty or partly visible bubble could pass the colour check.
        QVERIFY(above.height() > 20 && above.bottom() < 100);
        QVERIFY(shown.height() > 20);
        QTest::qWait(50);
        const QImage image = scene.window.grabWindow();
        // This point lies above the clipping item and above both bubbles, so it shows the bare
        // background.
        const QColor backdrop = image.pixelColor(5, 5);
        auto at = [&image](QPointF point) { return image.pixelColor(point.toPoint()); };
        QCOMPARE(at(above.center()), backdrop);
        QVERIFY(at(shown.center()) != backdrop);
        // The tail's corner is filled close to its tip; the other corners round off.
        QVERIFY(at(shown.bottomRight() - QPointF(3, 3)) != backdrop);
        // A point 3 in from both edges lies outside a round corner once its radius exceeds about
        // 10, so the background shows there. At the tail the same distance must hit the fill.
        QCOMPARE(at(shown.topRight() + QPointF(-3, 3)), backdrop);
        QCOMPARE(at(shown.bottomLeft() + QPointF(3, -3)), backdrop);
    }

    // While the reply is awaited the bubble shows a spinner that steps a few times a second:
    // the window is not drawn again at every frame it could draw.
    void aThinkingBubbleDrawsAFewFramesASecond()
    {
        Scene scene;
        QVERIFY(scene.load(bubbleQml("role: 'assistant'; isGenerating: true")));
        int frames = 0;
        QObject::connect(&scene.window, &QQuickWindow::frameSwapped, [&] { ++frames; });
        // Drawing must have begun before the count starts.
        QTRY_VERIFY(frames > 0);
        // Counted over a second once the bubble's fade-in is over, so the spinner's steps show
        // whatever the machine's load.
        QElapsedTimer clock;
        clock.start();
        // The counter is held at zero for the first 500 ms, so what remains at 1500 ms are the
        // frames of the last 1000 ms.
        while (clock.elapsed() < 1500) {
            if (clock.elapsed() < 500)
                frames = 0;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // The lower bound catches a spinner that stands still, the upper one a window redrawn at
        // display rate, which would be about 60 at 60 Hz.
        QVERIFY2(frames >= 4 && frames <= 20, qPrintable(QStringLiteral("%1 frames in a second").arg(frames)));
    }

    // The user's actions show only while the pointer is over the row, and keep their space.
    void userActionsFollowHover()
    {
        Scene scene;
        QVERIFY(scene.load(bubbleQml("role: 'user'; content: 'Hello there'")));
        auto *actions = scene.find("userActions");
        auto *bubble = scene.find("bubble");
        QVERIFY(actions->isVisible());
        // The buttons are visible but fully transparent, so they still take up room. That is why
        // the bubble's height can stay the same when they appear.
        QCOMPARE(actions->opacity(), 0.0);
        const qreal height = bubble->height();
        QVERIFY(height > actions->height());

        QTest::mouseMove(&scene.window, scene.centerOf(scene.find("bubbleBox")));
        QTRY_COMPARE(actions->opacity(), 1.0);
        QCOMPARE(bubble->height(), height);

        // The user bubble sits on the right.
        auto *box = scene.find("bubbleBox");
        // The bubble item spans 0 to 640 in the window, so a box whose right edge lies beyond 600
        // is aligned to the right.
        QVERIFY(box->mapToScene(QPointF(box->width(), 0)).x() > 600);

        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, scene.centerOf(scene.find("userDelete")));
        QCOMPARE(scene.root->property("deletes").toInt(), 1);
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, scene.centerOf(scene.find("userEdit")));
        QCOMPARE(scene.root->property("edits").toInt(), 1);
    }

    // In selection mode a click on the bubble toggles it; the reply's buttons still work.
    void selectionModeClicks()
    {
        Scene scene;
        QVERIFY(scene.load(bubbleQml("role: 'assistant'; content: 'Reply text'; isSelecting: true")));
        QVERIFY(scene.find("selectionMark")->isVisible());
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, scene.centerOf(scene.find("bubbleBox")));
        QCOMPARE(scene.root->property("toggles").toInt(), 1);
        // The button lies within a row that reacts to clicks. The click must reach the button
        // alone, so the toggle count stays at 1.
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, scene.centerOf(scene.find("assistantRegenerate")));
        QCOMPARE(scene.root->property("regenerations").toInt(), 1);
        QCOMPARE(scene.root->property("toggles").toInt(), 1);
    }

    void assistantActionsWaitForTheEnd()
    {
        Scene scene;
        QVERIFY(scene.load(bubbleQml("role: 'assistant'; content: 'Part'; isGenerating: true")));
        QVERIFY(!scene.find("assistantActions")->isVisible());
        scene.model()->setGenerating(false);
        QTRY_VERIFY(scene.find("assistantActions")->isVisible());
        QVERIFY(!scene.find("userActions")->isVisible());
    }

    // A streamed part redraws its own segment; earlier segments keep their views.
    void segmentsKeepTheirViews()
    {
        Scene scene;
        QVERIFY(scene.load(bubbleQml("role: 'assistant'; isGenerating: true")));
        MessageBubbleModel *model = scene.model();
        // The read call becomes a group in segment 0 and the text becomes segment 1.
        QList<MessagePart> parts{ToolCallPart{"1", "read", "{}"}, QString("Hel")};
        model->setPartsJson(QString::fromUtf8(encodeMessageParts(parts)));
        QTRY_VERIFY(scene.segment(1));
        QQuickItem *group = scene.segment(0);
        QQuickItem *text = scene.segment(1);
        parts[1] = QString("Hello, world");
        parts << ToolCallPart{"2", "todowrite", "{}"};
        model->setPartsJson(QString::fromUtf8(encodeMessageParts(parts)));
        // Once segment 2 exists the update has reached the view, so the pointers compared next are
        // those after the change.
        QTRY_VERIFY(scene.segment(2));
        QCOMPARE(scene.segment(0), group);
        QCOMPARE(scene.segment(1), text);
    }

    // A huge tool input shows in full, in pieces made only as they scroll into view.
    void hugeToolInputStaysLazy()
    {
        const QString path(200000, QLatin1Char('x'));
        // A to-do call is used because its card starts open when it is the newest, so the input is
        // shown without a click.
        const QList<MessagePart> parts{ToolCallPart{"1", "todowrite", "{\"path\":\"" + path + "\"}"}};
        Scene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Chat\n"
                           "AssistantPartsView { width: 600; model: AssistantPartsModel { partsJson: " + jsonText(parts) + " } }"));
        QQuickItem *pieces = nullptr;
        // The assignment sits inside the awaited condition, so the search is repeated until the
        // section has been created. The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((pieces = test::findItem(qobject_cast<QQuickItem *>(scene.root.get()), QStringLiteral("sectionText"))));
        QVERIFY(pieces->height() <= 220);
        // The path alone fills 200000 / 2000 = 100 pieces. The braces, key and quotes around it
        // spill over into one more.
        QCOMPARE(pieces->property("count").toInt(), 101); // 200 kB in pieces of 2000 characters
        // Only pieces near the visible part may exist as items, so fewer than 10 of the 101 are
        // expected.
        QVERIFY(pieces->property("contentItem").value<QQuickItem *>()->childItems().size() < 10);
    }

    void thumbnailStates()
    {
        // At 1200 × 200 the picture is far wider than the frame. Filling 140 in height scales it
        // to 840 × 140 and crops the sides, whereas fitting it whole would give only 180 × 30.
        QImage wide(1200, 200, QImage::Format_RGB32);
        wide.fill(Qt::darkGreen);
        const QString path = m_dir.filePath("wide.png");
        QVERIFY(wide.save(path));

        Scene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Chat\nColumn {\n"
                           "  MessageAttachmentThumbnail { objectName: 'present'; location: '" + path.toUtf8() + "' }\n"
                           "  MessageAttachmentThumbnail { objectName: 'missing'; location: '" + m_dir.filePath("gone.png").toUtf8() + "' }\n}"));
        auto *present = scene.find("present");
        auto *missing = scene.find("missing");
        // The status is awaited because it need not be final as soon as the view has loaded.
        QTRY_COMPARE(present->property("status").toString(), QString("ready"));
        // Cropped to fill its frame, never larger than 180 × 140.
        QCOMPARE(present->size(), QSizeF(180, 140));
        QTRY_COMPARE(missing->property("status").toString(), QString("missing"));
        // No endless spinner for a file that is gone: a picture symbol instead.
        QVERIFY(!missing->findChild<QQuickItem *>("thumbnailSpinner")->isVisible());
        QVERIFY(missing->findChild<QQuickItem *>("thumbnailMissing")->isVisible());
    }
};

HALVERN_TEST(BubbleViewsTest)
#include "BubbleViewsTest.moc"
