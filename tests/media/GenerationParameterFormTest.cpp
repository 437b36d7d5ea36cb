/*
 * Exercises the form model through the interface a view uses: each test loads parameters described
 * in JSON, reads a row back through data() roles, then edits and checks the stored strings. One
 * model object serves all the tests, so each test that reads rows first replaces both the
 * parameters and the values. Effective values come from the entry if there is one and otherwise
 * from the parameter's default, and the slider roles then apply the range and the number format.
 * The app language lives in shared user defaults, so a test that changes it has to put it back.
 */
#include "TestRegistry.h"

#include "media/studio/GenerationParameterFormModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using json = nlohmann::json;
using Role = GenerationParameterFormModel::Role;

namespace {

// The result of fromJson is dereferenced without a check, so the JSON passed in must describe a
// parameter it accepts.
GenerationParameter makeParameter(const json &value)
{
    return *GenerationParameter::fromJson(value);
}

} // namespace

// The rows of the parameter form: which control each parameter gets, what it shows and what a
// change stores.
class GenerationParameterFormTest : public QObject {
    Q_OBJECT

    GenerationParameterFormModel m_form;

    // Builds an index for the row and asks data(), so the tests see what a view would be given.
    QVariant at(int row, Role role) const { return m_form.data(m_form.index(row), role); }
    // Leaving out values passes an empty set, which clears entries left by the previous test and
    // lets the defaults show.
    void use(const json &parameters, GenerationFormValues values = {})
    {
        QList<GenerationParameter> list;
        for (const json &one : parameters)
            list << makeParameter(one);
        m_form.setParameters(list);
        m_form.setValues(std::move(values));
    }

private slots:
    void initTestCase() { UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en")); }

    // A number becomes a slider only in the row with both bounds and a short range, 1 to 8; 0 to
    // 1000, or a missing maximum, gives a plain field.
    void rowKinds_data()
    {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("kind");
        QTest::newRow("select") << R"({"name":"ratio","ui":"select","options":["1:1"]})" << "select";
        QTest::newRow("bool") << R"({"name":"hd","ui":"bool"})" << "bool";
        QTest::newRow("1 to 8 by 1: slider") << R"({"name":"n","ui":"number","min":1,"max":8,"step":1})" << "slider";
        QTest::newRow("0 to 1000 by 1: field") << R"({"name":"n","ui":"number","min":0,"max":1000})" << "number";
        QTest::newRow("no maximum: field") << R"({"name":"n","ui":"number","min":0})" << "number";
        QTest::newRow("text") << R"({"name":"negative","ui":"text"})" << "text";
        QTest::newRow("a prompt passed in is a text row") << R"({"name":"prompt","ui":"prompt"})" << "text";
    }
    void rowKinds()
    {
        // QFETCH looks a column up by the variable's name, so these names and types must match
        // those given to addColumn.
        QFETCH(QString, parameter);
        QFETCH(QString, kind);
        use(json::array({json::parse(parameter.toStdString())}));
        QCOMPARE(at(0, Role::RowKindRole).toString(), kind);
    }

    void rawValueIsTheEntryElseTheDefault()
    {
        // json::array keeps the outer list an array, while each inner list of pairs that start
        // with a string becomes an object.
        use(json::array({{{"name", "style"}, {"ui", "text"}, {"default", "noir"}},
                         {{"name", "mood"}, {"ui", "text"}, {"default", "calm"}}}),
            {{QStringLiteral("mood"), QString()}});
        QCOMPARE(at(0, Role::RawValueRole).toString(), QStringLiteral("noir"));
        QCOMPARE(at(1, Role::RawValueRole).toString(), QString()); // an empty entry is a value too
        // Showing a default must not write it: style reads as noir, yet has no entry until it is
        // edited.
        QVERIFY(!m_form.values().contains(QStringLiteral("style")));
        // The spy is attached after the setup, so the count of one covers the setValue call alone.
        QSignalSpy edited(&m_form, &GenerationParameterFormModel::valueEdited);
        m_form.setValue(QStringLiteral("style"), QStringLiteral("pastel"));
        QCOMPARE(m_form.values().value(QStringLiteral("style")), QStringLiteral("pastel"));
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.first(), (QVariantList{QStringLiteral("style"), QStringLiteral("pastel")}));
    }

    // Three spellings of auto share one localised label, but each choice keeps its own spelling as
    // its value.
    void selectShowsAutoLocalisedAndStoresTheOption()
    {
        use(json::array({{{"name", "ratio"}, {"ui", "select"}, {"options", {"Auto", "AUTO", "auto", "16:9"}}, {"default", "9:16"}}}));
        const QVariantList choices = at(0, Role::ChoicesRole).toList();
        QCOMPARE(choices.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(choices[i].toMap().value("text").toString(), localized(QStringLiteral("params.auto")));
        QCOMPARE(choices[3].toMap().value("text").toString(), QStringLiteral("16:9"));
        QCOMPARE(at(0, Role::ChoiceIndexRole).toInt(), -1); // the default is none of the options
        m_form.setValue(QStringLiteral("ratio"), choices[1].toMap().value("value").toString());
        QCOMPARE(m_form.values().value(QStringLiteral("ratio")), QStringLiteral("AUTO"));
        // Index 1 rather than 0 shows that the stored text is matched with its case: AUTO does not
        // select Auto.
        QCOMPARE(at(0, Role::ChoiceIndexRole).toInt(), 1);
    }

    void boolIsOnOnlyForExactlyTrue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("True") << "True" << false;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void boolIsOnOnlyForExactlyTrue()
    {
        QFETCH(QString, value);
        QFETCH(bool, on);
        // The default differs from the entry in case, so the "true" row can only come out on if
        // the entry is used.
        use(json::array({{{"name", "hd"}, {"ui", "bool"}, {"default", "True"}}}), {{QStringLiteral("hd"), value}});
        QCOMPARE(at(0, Role::IsOnRole).toBool(), on);
    }

    // Text and position are separate results: 12 in a range of 1 to 8 gives "8" and 8, whereas
    // auto keeps its text and an empty entry stays empty, both with the slider at the minimum, 1.
    void sliderShowsAndWritesThroughTheFormat_data()
    {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("moveTo");
        QTest::addColumn<QString>("stored");
        const QString steps5 = R"({"name":"g","ui":"number","min":0,"max":1,"step":0.05})";
        const QString whole = R"({"name":"n","ui":"number","min":1,"max":8,"step":1})";
        QTest::newRow("two places for 0.05") << steps5 << "0.3" << "0.30" << 0.3 << 0.35 << "0.35";
        QTest::newRow("no places for 1") << whole << "5" << "5" << 5.0 << 5.0 << "5";
        QTest::newRow("above the maximum shows it") << whole << "12" << "8" << 8.0 << 2.0 << "2";
        QTest::newRow("the word auto") << whole << "auto" << "auto" << 1.0 << 3.0 << "3";
        QTest::newRow("empty") << whole << "" << "" << 1.0 << 4.0 << "4";
    }
    void sliderShowsAndWritesThroughTheFormat()
    {
        QFETCH(QString, parameter);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QFETCH(double, position);
        QFETCH(double, moveTo);
        QFETCH(QString, stored);
        // Parsed a second time to get the key under which the form stores the value.
        const GenerationParameter p = makeParameter(json::parse(parameter.toStdString()));
        use(json::array({json::parse(parameter.toStdString())}), {{p.key, value}});
        QCOMPARE(at(0, Role::RowKindRole).toString(), QStringLiteral("slider"));
        QCOMPARE(at(0, Role::ValueTextRole).toString(), shown);
        // QCOMPARE compares doubles approximately, so fractions such as 0.3 need not match bit for
        // bit.
        QCOMPARE(at(0, Role::SliderPositionRole).toDouble(), position);
        // No max_by is set here, so the hint stays empty even when 12 is cut to the parameter's
        // own maximum.
        QCOMPARE(at(0, Role::LimitHintRole).toString(), QString());
        m_form.setSliderPosition(0, moveTo);
        QCOMPARE(m_form.values().value(p.key), stored);
    }

    // The result is the number of decimals needed to write the step, 2 for 0.25, and stops at 6,
    // as the step of 0.0000001 shows.
    void decimalPlaces_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("places");
        QTest::newRow("1") << 1.0 << 0;
        QTest::newRow("10") << 10.0 << 0;
        QTest::newRow("0.5") << 0.5 << 1;
        QTest::newRow("0.25") << 0.25 << 2;
        QTest::newRow("0.05") << 0.05 << 2;
        QTest::newRow("0.001") << 0.001 << 3;
        QTest::newRow("finer than a millionth") << 0.0000001 << 6;
        QTest::newRow("zero counts as 0.01") << 0.0 << 2;
        QTest::newRow("negative counts as 0.01") << -1.0 << 2;
    }
    void decimalPlaces()
    {
        QFETCH(double, step);
        QFETCH(int, places);
        QCOMPARE(GenerationParameterFormModel::decimalPlaces(step), places);
        // A missing step gives two places, the same as a zero or negative one.
        QCOMPARE(GenerationParameterFormModel::decimalPlaces(std::nullopt), 2);
    }

    // German writes 0,35 with a comma, but the formatted text must read 0.35 whatever the app
    // language.
    void numberFormatKeepsAFullStopInEveryLanguage()
    {
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("de"));
        const GenerationParameter p = makeParameter({{"name", "g"}, {"ui", "number"}, {"step", 0.05}});
        QCOMPARE(GenerationParameterFormModel::format(0.35, p), QStringLiteral("0.35"));
        // initTestCase runs only once, so English has to be restored here for the tests that
        // follow.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
    }

    // The range ends at the smaller of the parameter's own maximum and the limit listed for the
    // other parameter's current value. With res at its default hd, the limit 5 beats 10, so the
    // default 9 is shown as 5.
    void dependentMaximumLimitsTheSliderAndShowsWhy()
    {
        use(json::array({{{"name", "res"}, {"ui", "select"}, {"options", {"sd", "hd", "4k"}}, {"default", "hd"}},
                         {{"name", "n"}, {"ui", "number"}, {"min", 1}, {"max", 10}, {"step", 1}, {"default", 9},
                          {"max_by", {{"param", "res"}, {"values", {{"hd", 5}, {"4k", 20}}}}}}}));
        QCOMPARE(at(1, Role::SliderToRole).toDouble(), 5.0);
        QCOMPARE(at(1, Role::ValueTextRole).toString(), QStringLiteral("5"));
        QCOMPARE(at(1, Role::LimitHintRole).toString(),
                 localizedFormat(QStringLiteral("studio.param.limitedBy"), {QStringLiteral("hd"), QStringLiteral("5")}));
        // Editing res changes what the row for n shows, so the model has to announce changed data
        // or a view would keep the old range.
        QSignalSpy changed(&m_form, &QAbstractItemModel::dataChanged);
        m_form.setValue(QStringLiteral("res"), QStringLiteral("sd"));
        QVERIFY(!changed.isEmpty());
        // sd has no limit in max_by, so the parameter's own maximum of 10 applies and there is
        // nothing to explain.
        QCOMPARE(at(1, Role::SliderToRole).toDouble(), 10.0);
        QCOMPARE(at(1, Role::LimitHintRole).toString(), QString());
        // A limit that does not lower the maximum still says where it comes from.
        m_form.setValue(QStringLiteral("res"), QStringLiteral("4k"));
        // The limit for 4k is 20, above the parameter's own 10, so 10 stays and the hint names 10
        // rather than 20.
        QCOMPARE(at(1, Role::SliderToRole).toDouble(), 10.0);
        QCOMPARE(at(1, Role::LimitHintRole).toString(),
                 localizedFormat(QStringLiteral("studio.param.limitedBy"), {QStringLiteral("4k"), QStringLiteral("10")}));
    }

    // A limit of 1 under a minimum of 3 raises the upper end to 3, so the range never runs
    // backwards.
    void dependentLimitBelowTheMinimumLeavesOneValue()
    {
        use(json::array({{{"name", "res"}, {"ui", "select"}, {"options", {"hd"}}, {"default", "hd"}},
                         {{"name", "n"}, {"ui", "number"}, {"min", 3}, {"max", 10}, {"step", 1},
                          {"max_by", {{"param", "res"}, {"values", {{"hd", 1}}}}}}}));
        QCOMPARE(at(1, Role::SliderFromRole).toDouble(), 3.0);
        QCOMPARE(at(1, Role::SliderToRole).toDouble(), 3.0);
    }

    // Typed text is kept as it stands, neither parsed nor cut to the range, so 12a is stored and
    // read back unchanged.
    void numberFieldStoresAnyText()
    {
        use(json::array({{{"name", "seed"}, {"ui", "number"}, {"min", 0}, {"max", 1000}}}));
        m_form.setValue(QStringLiteral("seed"), QStringLiteral("12a"));
        QCOMPARE(m_form.values().value(QStringLiteral("seed")), QStringLiteral("12a"));
        QCOMPARE(at(0, Role::RawValueRole).toString(), QStringLiteral("12a"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated moc code has to be included below,
// after the class definition.
HALVERN_TEST(GenerationParameterFormTest)
#include "GenerationParameterFormTest.moc"
