/*
 * Builds a form model from seven JSON parameter descriptions, hands it to the QML form in an
 * offscreen scene, and compares the controls, found by object name, with the expected texts,
 * limits and sizes. Data then runs both ways: keys typed into the seed field must reach the
 * model's values, and a value set on the model must change the limit of another row.
 */
#include "QmlScene.h"
#include "TestRegistry.h"

#include "media/studio/GenerationParameterFormModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QTest>

using namespace halvern;
using json = nlohmann::json;

// The parameter form offscreen with a row of every kind: what each control shows, what typing
// stores, and no QML warnings.
class GenerationParameterFormViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en")); }

    void everyRowKind()
    {
        // The frames row ties its maximum to res through max_by: 1080p lowers it from 10 to 5, and
        // 720p has no entry. As res starts at 1080p, the frames default of 8 begins above its
        // limit.
        const json parameters = json::array(
            {{{"name", "ratio"}, {"label", "Aspect ratio"}, {"ui", "select"}, {"options", {"auto", "16:9", "1:1"}}, {"default", "auto"}},
             {{"name", "hd"}, {"label", "High detail"}, {"ui", "bool"}, {"default", "True"}},
             {{"name", "res"}, {"label", "Resolution"}, {"ui", "select"}, {"options", {"720p", "1080p"}}, {"default", "1080p"}},
             {{"name", "frames"}, {"label", "Frames"}, {"ui", "number"}, {"min", 1}, {"max", 10}, {"step", 1}, {"default", 8},
              {"max_by", {{"param", "res"}, {"values", {{"1080p", 5}}}}}},
             {{"name", "guidance"}, {"label", "Guidance"}, {"ui", "number"}, {"min", 0}, {"max", 1}, {"step", 0.05}, {"default", "auto"}},
             {{"name", "seed"}, {"label", "Seed"}, {"ui", "number"}, {"min", 0}, {"max", 100000}},
             {{"name", "negative"}, {"label", "Avoid"}, {"ui", "text"}, {"default", "blur"}}});
        QList<GenerationParameter> list;
        for (const json &one : parameters)
            list << *GenerationParameter::fromJson(one);
        // Declared before the scene and so destroyed after it: the QML form holds a pointer to
        // this model.
        GenerationParameterFormModel form;
        form.setParameters(list);

        test::QmlScene scene;
        QVERIFY(scene.load(R"(
import QtQuick
import Halvern.Ui
import Halvern.Media
Rectangle {
    property alias form: parameterForm.form
    color: Theme.background
    GenerationParameterForm {
        id: parameterForm
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
    }
}
)", QSize(420, 520)));
        // The rows depend on the model, which is set only after loading, so the last parameter's
        // row is awaited before the lookups.
        scene.rootItem()->setProperty("form", QVariant::fromValue(static_cast<QObject *>(&form)));
        QTRY_VERIFY(scene.item(QStringLiteral("parameterRow_negative")));

        QQuickItem *picker = test::findItem(scene.item(QStringLiteral("parameterRow_ratio")), QStringLiteral("picker"));
        QVERIFY(picker);
        QCOMPARE(picker->property("displayText").toString(), localized(QStringLiteral("params.auto")));
        // The default is the text True with a capital T, and the toggle is expected to be off for
        // it.
        QQuickItem *toggle = test::findItem(scene.item(QStringLiteral("parameterRow_hd")), QStringLiteral("toggle"));
        QCOMPARE(toggle->property("checked").toBool(), false);

        QQuickItem *frames = scene.item(QStringLiteral("parameterRow_frames"));
        QQuickItem *slider = test::findItem(frames, QStringLiteral("slider"));
        // The slider ends at the lower of 10 and 5, and the default 8 is shown as 5 together with
        // the limit hint.
        QCOMPARE(slider->property("to").toDouble(), 5.0);
        QCOMPARE(test::findItem(frames, QStringLiteral("valueText"))->property("text").toString(), QStringLiteral("5"));
        QQuickItem *hint = test::findItem(frames, QStringLiteral("limitHint"));
        QVERIFY(hint->isVisible());
        QCOMPARE(test::findItem(scene.item(QStringLiteral("parameterRow_guidance")), QStringLiteral("valueText"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("auto"));

        QQuickItem *seed = test::findItem(scene.item(QStringLiteral("parameterRow_seed")), QStringLiteral("numberField"));
        QCOMPARE(seed->width(), 110.0);
        QCOMPARE(seed->property("horizontalAlignment").toInt(), int(Qt::AlignRight));
        QVERIFY(test::findItem(scene.item(QStringLiteral("parameterRow_negative")), QStringLiteral("textField")));

        scene.screenshot(QStringLiteral("generation-parameter-form"));

        // Key events sent to the window go to the item with active focus, so the field needs it
        // first. The x is kept although the row is a number: the model stores the text as typed.
        seed->forceActiveFocus();
        QTest::keyClick(&scene.window, Qt::Key_7, Qt::NoModifier);
        QTest::keyClick(&scene.window, Qt::Key_X, Qt::NoModifier);
        QCOMPARE(form.values().value(QStringLiteral("seed")), QStringLiteral("7x"));

        // Without a max_by entry for 720p the limit returns to 10. The 8 reappears, so the cap of
        // 5 limited what was shown without overwriting the value.
        form.setValue(QStringLiteral("res"), QStringLiteral("720p"));
        QTRY_VERIFY(!hint->isVisible());
        QCOMPARE(slider->property("to").toDouble(), 10.0);
        QCOMPARE(test::findItem(frames, QStringLiteral("valueText"))->property("text").toString(), QStringLiteral("8"));

        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join(QLatin1Char('\n'))));
    }
};

HALVERN_TEST(GenerationParameterFormViewsTest)
#include "GenerationParameterFormViewsTest.moc"
