/*
 * Feeds small JSON documents and form texts to the catalogue code and checks what comes out. A
 * slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row. The
 * reading tests parse JSON into parameters, modes, series or models and flatten the outcome into
 * one string, so a row can state its expectation as text. The form tests send typed text through
 * clamping or through conversion to JSON values. The class has no fields, so no test depends on
 * another having run.
 */
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/GenerationCatalog.h"
#include "platform/files/MediaSignature.h"
#include "providers/GenerationClient.h"
#include "providers/ServiceNumbers.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace halvern;
using namespace halvern::CorvinaGeneration;
using json = nlohmann::json;

namespace {

// For parameters that are expected to read. It throws when fromJson gives nothing, because QVERIFY
// leaves a function with a plain return and cannot be used in one that returns a value.
GenerationParameter parameterOf(const char *text)
{
    const auto parameter = GenerationParameter::fromJson(json::parse(text));
    if (!parameter)
        throw std::runtime_error("parameter did not read");
    return *parameter;
}

// "min,max,step" with "-" for none.
GenerationParameter numberParameter(const QString &bounds)
{
    const QStringList parts = bounds.split(QLatin1Char(','));
    GenerationParameter parameter;
    parameter.key = QStringLiteral("n");
    parameter.ui = GenerationParameter::UI::number;
    const auto read = [](const QString &text) -> std::optional<double> {
        return text == QLatin1String("-") ? std::nullopt : std::optional<double>(text.toDouble());
    };
    parameter.minimum = read(parts.value(0, QStringLiteral("-")));
    parameter.maximum = read(parts.value(1, QStringLiteral("-")));
    parameter.step = read(parts.value(2, QStringLiteral("-")));
    return parameter;
}

} // namespace

// Reading the generation catalogue and the chat model list, the label table and the rules that
// turn form text into request values.
class GenerationCatalogTest : public QObject {
    Q_OBJECT
private slots:
    void labelTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key"); // empty: not in the table
        // Several names may share one key, as "thinking" and "thinking_mode" do. The last row
        // group pins the misses: lookup is by exact spelling, so "Size" finds nothing although
        // "size" does.
        const char *rows[][2] = {
            {"size", "size"}, {"output_format", "outputFormat"}, {"background", "background"},
            {"thinking", "thinking"}, {"thinking_mode", "thinking"},
            {"prompt_optimization_mode", "promptOptimization"}, {"prompt_expansion_mode", "promptExpansion"},
            {"prompt_extend", "promptExpansion"}, {"quality", "quality"}, {"resolution", "resolution"},
            {"imageSize", "resolution"}, {"aspect_ratio", "aspectRatio"}, {"aspectRatio", "aspectRatio"},
            {"duration", "duration"}, {"seconds", "duration"}, {"n", "count"}, {"seed", "seed"},
            {"negative_prompt", "negativePrompt"}, {"color_palette", "colorPalette"},
            {"Size", ""}, {"watermark", ""}, {"", ""}, {"image_size", ""},
        };
        // The row with the empty name gets the tag "empty", so that a failure there can still be
        // told apart in the output.
        for (const auto &row : rows)
            QTest::newRow(row[0][0] ? row[0] : "empty") << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void labelTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        const auto label = GenerationParameter::localizedLabel(name);
        // A name outside the table must give no label at all, not an empty one, so that the caller
        // can fall back to another text.
        if (key.isEmpty()) {
            QCOMPARE(label, std::nullopt);
            return;
        }
        QVERIFY(label);
        const QString fullKey = QStringLiteral("atlas.label.") + key;
        QCOMPARE(*label, localized(fullKey));
        // A label equal to its own key means the key has no translation. The comparison before
        // this cannot notice that, because both sides would then be the same untranslated key.
        QVERIFY2(*label != fullKey, qPrintable(fullKey + " has no text"));
    }

    // Three sources in order of precedence: "n" is in the table, so "Images" from the JSON is
    // ignored; "style" is not, so its JSON label is used; a label that is not text, here 7, leaves
    // the parameter name itself.
    void tableLabelWinsOverTheCatalogues()
    {
        QCOMPARE(parameterOf(R"({"name":"n","ui":"number","label":"Images"})").label, localized("atlas.label.count"));
        QCOMPARE(parameterOf(R"({"name":"style","label":"Style"})").label, QStringLiteral("Style"));
        QCOMPARE(parameterOf(R"({"name":"style","label":7})").label, QStringLiteral("style"));
    }

    void defaultText_data()
    {
        QTest::addColumn<QString>("value"); // JSON, empty for absent
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << "" << "";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("true") << "true" << "true";
        QTest::newRow("false") << "false" << "false";
        QTest::newRow("integer") << "4" << "4";
        // A whole number loses its fraction even when JSON holds it as a double, so a form field
        // shows 1 and not 1.0.
        QTest::newRow("whole double") << "1.0" << "1";
        QTest::newRow("half") << "0.5" << "0.5";
        QTest::newRow("negative") << "-3" << "-3";
        // Very large values keep the exponent form here. Clamping differs: it writes out the
        // digits of a huge bound, as saturatingConversion checks.
        QTest::newRow("huge") << "1e300" << "1e+300";
        QTest::newRow("string") << R"("1024x1024")" << "1024x1024";
        // The value column holds two quote characters, which is a JSON string without content. It
        // is therefore not the empty column that stands for an absent default.
        QTest::newRow("empty string") << R"("")" << "";
        QTest::newRow("array") << "[1,2]" << "[1,2]";
        QTest::newRow("object") << R"({"a":1})" << R"({"a":1})";
    }
    void defaultText()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        // Absent is passed as a null pointer, while the "null" row passes a pointer to a JSON
        // null. Both must give empty text.
        if (value.isEmpty()) {
            QCOMPARE(GenerationParameter::defaultText(nullptr), text);
            return;
        }
        const json parsed = json::parse(value.toStdString());
        QCOMPARE(GenerationParameter::defaultText(&parsed), text);
    }

    void parameterReading_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("expected"); // "dropped" or "ui|options|default|min|max|step|advanced|required|maxBy"
        QTest::newRow("no name") << R"({"ui":"text"})" << "dropped";
        QTest::newRow("name not text") << R"({"name":5})" << "dropped";
        // This and the next row are dropped because of their names. The second has no ui, which on
        // its own would be read as a text control.
        QTest::newRow("base64 switch") << R"({"name":"enable_base64_output","ui":"bool"})" << "dropped";
        QTest::newRow("sync switch") << R"({"name":"enable_sync_mode"})" << "dropped";
        // A ui that is text but not a known name drops the parameter, and case counts. A missing
        // ui or one that is not text falls back to "text", as the following rows show.
        QTest::newRow("unknown ui") << R"({"name":"a","ui":"slider"})" << "dropped";
        QTest::newRow("capitalised ui") << R"({"name":"a","ui":"Select"})" << "dropped";
        QTest::newRow("no ui") << R"({"name":"a"})" << "text||||||false|false|";
        QTest::newRow("ui not text") << R"({"name":"a","ui":3})" << "text||||||false|false|";
        // Options keep strings and numbers, the numbers written as text, and skip true and null.
        // Five entries therefore give "x,5,0.5".
        QTest::newRow("select") << R"({"name":"a","ui":"select","options":["x",5,0.5,true,null],"default":"x"})"
                                << "select|x,5,0.5|x||||false|false|";
        QTest::newRow("options not array") << R"({"name":"a","ui":"select","options":"x"})" << "select||||||false|false|";
        // Each field is checked for its type on its own: the step "1" is text and stays unset, and
        // "yes" is not a boolean, so required stays false. The rest of the parameter is still
        // read.
        QTest::newRow("number") << R"({"name":"a","ui":"number","min":1,"max":8.5,"step":"1","default":2,"advanced":true,"required":"yes"})"
                                << "number||2|1|8.5||true|false|";
        // Limits that are not numbers are skipped one by one, so "odd" goes and "big" stays. When
        // none is left, as in the next row, the dependent maximum is absent as a whole.
        QTest::newRow("max_by mixed") << R"({"name":"a","ui":"number","max_by":{"param":"size","values":{"big":2,"odd":"3"}}})"
                                      << "number||||||false|false|size:big=2";
        QTest::newRow("max_by no number") << R"({"name":"a","ui":"number","max_by":{"param":"size","values":{"odd":"3"}}})"
                                          << "number||||||false|false|";
        QTest::newRow("max_by param not text") << R"({"name":"a","max_by":{"param":1,"values":{"x":2}}})"
                                               << "text||||||false|false|";
        QTest::newRow("max_by values array") << R"({"name":"a","max_by":{"param":"p","values":[2]}})"
                                             << "text||||||false|false|";
        QTest::newRow("max_by not object") << R"({"name":"a","max_by":"p"})" << "text||||||false|false|";
        QTest::newRow("prompt required") << R"({"name":"prompt","ui":"prompt","required":true})" << "prompt||||||false|true|";
    }
    void parameterReading()
    {
        QFETCH(QString, object);
        QFETCH(QString, expected);
        const auto parameter = GenerationParameter::fromJson(json::parse(object.toStdString()));
        if (expected == QLatin1String("dropped")) {
            QVERIFY(!parameter);
            return;
        }
        QVERIFY(parameter);
        const auto number = [](const std::optional<double> &v) { return v ? QString::number(*v) : QString(); };
        QString maxBy;
        if (parameter->dependentMaximum) {
            // Writing the parameter name before the limits makes a dependent maximum with no
            // limits show up as "size:", which differs from none at all. Limits are joined without
            // a separator, so a new row with two numeric limits would need one.
            maxBy = parameter->dependentMaximum->parameter + QLatin1Char(':');
            for (auto it = parameter->dependentMaximum->limits.cbegin(); it != parameter->dependentMaximum->limits.cend(); ++it)
                maxBy += it.key() + QLatin1Char('=') + QString::number(it.value());
        }
        const QString actual = QStringList{GenerationParameter::uiName(parameter->ui), parameter->options.join(QLatin1Char(',')),
                                           parameter->defaultValue, number(parameter->minimum), number(parameter->maximum),
                                           number(parameter->step), parameter->isAdvanced ? "true" : "false",
                                           parameter->isRequired ? "true" : "false", maxBy}
                                   .join(QLatin1Char('|'));
        QCOMPARE(actual, expected);
    }

    void effectiveMaximum_data()
    {
        QTest::addColumn<QString>("maximum"); // "-" for none
        QTest::addColumn<QString>("formSize"); // "<absent>" when the form lacks the key
        QTest::addColumn<QString>("defaultSize");
        QTest::addColumn<QString>("expected"); // "max|limitedBy"
        // The limits are 15 for "big" and 5 for "tiny". Here the smaller of 10 and 15 wins, giving
        // 10, yet "big" is still reported as the value that has a limit.
        QTest::newRow("limit above maximum") << "10" << "big" << "small" << "10|big";
        QTest::newRow("limit below maximum") << "10" << "tiny" << "small" << "5|tiny";
        QTest::newRow("no maximum") << "-" << "tiny" << "small" << "5|tiny";
        // A size without an entry in the limits leaves the parameter's own maximum of 10 and
        // reports no limiting value.
        QTest::newRow("no entry") << "10" << "other" << "small" << "10|";
        // When the form lacks the key, the default of the size parameter is looked up instead:
        // "tiny" gives the smaller of 10 and 5. A key that is present with empty text counts as a
        // value, so the next row does not use the default.
        QTest::newRow("from the default") << "10" << "<absent>" << "tiny" << "5|tiny";
        QTest::newRow("empty form value wins") << "10" << "" << "tiny" << "10|";
        QTest::newRow("nothing at all") << "-" << "other" << "small" << "|";
    }
    void effectiveMaximum()
    {
        QFETCH(QString, maximum);
        QFETCH(QString, formSize);
        QFETCH(QString, defaultSize);
        QFETCH(QString, expected);
        GenerationParameter n = numberParameter(QStringLiteral("1,") + maximum);
        n.dependentMaximum = GenerationParameter::DependentMaximum{QStringLiteral("size"),
                                                                  {{QStringLiteral("big"), 15}, {QStringLiteral("tiny"), 5}}};
        GenerationParameter size;
        size.key = QStringLiteral("size");
        size.ui = GenerationParameter::UI::select;
        size.defaultValue = defaultSize;
        GenerationFormValues values;
        if (formSize != QLatin1String("<absent>"))
            values.insert(QStringLiteral("size"), formSize);
        // The list has to contain the size parameter, because its default is found there when the
        // form holds no size. The form values alone would not be enough for the "from the default"
        // row.
        const auto result = n.effectiveMaximum(values, {size, n});
        QCOMPARE(QStringLiteral("%1|%2").arg(result.maximum ? QString::number(*result.maximum) : QString(),
                                            result.limitedBy.value_or(QString())),
                 expected);
    }

    void clampedValue_data()
    {
        QTest::addColumn<QString>("bounds"); // min,max,step
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("above") << "1,8,-" << "12" << "8";
        QTest::newRow("below") << "1,8,-" << "0.2" << "1";
        // Text whose number lies within the bounds comes back exactly as typed, spaces included.
        // Only a value out of range is replaced, and then the surrounding whitespace goes too, as
        // in the next row.
        QTest::newRow("inside with spaces") << "1,8,-" << " 3 " << " 3 ";
        QTest::newRow("above with tab") << "1,8,-" << "\t12 " << "8";
        QTest::newRow("not a number") << "1,8,-" << "many" << "many";
        // A comma is not read as a decimal sign. The text is no number and is left alone, where
        // "0.2" would have been raised to 1.
        QTest::newRow("comma decimal") << "1,8,-" << "0,2" << "0,2";
        QTest::newRow("empty") << "1,8,-" << "" << "";
        QTest::newRow("fraction step") << "1,2.5,0.1" << "9" << "2.5";
        // The step decides how a bound is written. With step 1 the maximum 2.5 becomes 2, while
        // with step 0.1 it stays 2.5.
        QTest::newRow("whole step") << "1,2.5,1" << "9" << "2";
        // With a fractional step a whole bound keeps one decimal, so the result is "2.0" and not
        // "2".
        QTest::newRow("fraction step whole bound") << "1,2,0.5" << "9" << "2.0";
        // Without a step whole numbers are expected, so the minimum 1.2 becomes 2, the first whole
        // number that is not below it. With the step 0.25 of the next row the minimum 0.5 is kept.
        QTest::newRow("min rounds up") << "1.2,8,-" << "0" << "2";
        QTest::newRow("min decimal") << "0.5,8,0.25" << "0" << "0.5";
        QTest::newRow("negative max") << "-10,-2.5,-" << "0" << "-2";
        QTest::newRow("no bounds") << "-,-,-" << "1e308" << "1e308";
        QTest::newRow("nan stays") << "1,8,-" << "nan" << "nan";
    }
    void clampedValue()
    {
        QFETCH(QString, bounds);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        const GenerationParameter parameter = numberParameter(bounds);
        QCOMPARE(parameter.clampedValue(typed, {}, {parameter}), kept);
    }

    // Bounds matter only to number controls. The same text 12 with maximum 8 would become 8 there,
    // but a text control returns it unchanged.
    void clampedValueOfOtherControls()
    {
        GenerationParameter text = numberParameter(QStringLiteral("1,8,-"));
        text.ui = GenerationParameter::UI::text;
        QCOMPARE(text.clampedValue(QStringLiteral("12"), {}, {text}), QStringLiteral("12"));
    }

    void clampedValueUsesTheDependentLimit()
    {
        GenerationParameter n = numberParameter(QStringLiteral("1,4,1"));
        n.dependentMaximum = GenerationParameter::DependentMaximum{QStringLiteral("size"), {{QStringLiteral("2048x2048"), 2}}};
        // The limit for this size lowers the maximum from 4 to 2, so 3 becomes 2. The next size
        // has no entry, the maximum stays 4 and 3 is kept. The list holds no size parameter, which
        // is fine while the form supplies the value.
        QCOMPARE(n.clampedValue(QStringLiteral("3"), {{QStringLiteral("size"), QStringLiteral("2048x2048")}}, {n}), QStringLiteral("2"));
        QCOMPARE(n.clampedValue(QStringLiteral("3"), {{QStringLiteral("size"), QStringLiteral("1024x1024")}}, {n}), QStringLiteral("3"));
    }

    void jsonValue_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("step"); // "-" for none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value"); // compact JSON, empty for none
        QTest::newRow("bool true") << "bool" << "-" << "true" << "true";
        // Only the exact text "true" counts as true. Any other spelling and the empty text give
        // false, so a boolean always has a value, unlike a number.
        QTest::newRow("bool True") << "bool" << "-" << "True" << "false";
        QTest::newRow("bool empty") << "bool" << "-" << "" << "false";
        QTest::newRow("rounded") << "number" << "-" << "7.6" << "8";
        // Halves round away from zero: -2.5 becomes -3, and 2.5 in the next row becomes 3.
        QTest::newRow("half away") << "number" << "-" << "-2.5" << "-3";
        QTest::newRow("whole step") << "number" << "1" << "2.5" << "3";
        // A fractional step turns rounding off, but the value is not moved to a multiple of the
        // step: 7.6 stays 7.6 although the step is 0.5.
        QTest::newRow("fraction step") << "number" << "0.5" << "7.6" << "7.6";
        QTest::newRow("trimmed") << "number" << "-" << " 4\t" << "4";
        // Number text that is empty, not numeric or not finite gives no value at all, so nothing
        // invalid is turned into JSON.
        QTest::newRow("empty") << "number" << "-" << "" << "";
        QTest::newRow("words") << "number" << "-" << "four" << "";
        QTest::newRow("infinite") << "number" << "-" << "1e999" << "";
        QTest::newRow("inf word") << "number" << "-" << "inf" << "";
        QTest::newRow("nan") << "number" << "-" << "nan" << "";
        // Whole numbers are held within plus and minus 2^53 - 1, the range in which a double
        // represents integers without gaps. A huge but finite number is moved to that limit,
        // whereas 1e999 does not fit a double and gives no value.
        QTest::newRow("upper limit") << "number" << "-" << "1e300" << "9007199254740991";
        QTest::newRow("lower limit") << "number" << "-" << "-1e300" << "-9007199254740991";
        QTest::newRow("at the limit") << "number" << "-" << "9007199254740991" << "9007199254740991";
        QTest::newRow("plus sign") << "number" << "-" << "+5" << "5";
        QTest::newRow("select") << "select" << "-" << "1024x1024" << R"("1024x1024")";
        // Empty text is still a value for a text control and becomes an empty JSON string. For a
        // number control it means no value.
        QTest::newRow("text empty") << "text" << "-" << "" << R"("")";
        QTest::newRow("prompt") << "prompt" << "-" << "a fox" << R"("a fox")";
    }
    void jsonValue()
    {
        QFETCH(QString, ui);
        QFETCH(QString, step);
        QFETCH(QString, typed);
        QFETCH(QString, value);
        // The byte array made by toUtf8 lives until the end of this full expression, so the
        // pointer stays valid while parameterOf reads it.
        GenerationParameter parameter = parameterOf(QStringLiteral(R"({"name":"p","ui":"%1"})").arg(ui).toUtf8().constData());
        if (step != QLatin1String("-"))
            parameter.step = step.toDouble();
        const auto result = parameter.jsonValue(typed);
        // No result becomes an empty string, while an empty JSON string is dumped as two quote
        // characters, so the two cases cannot be confused.
        QCOMPARE(result ? QString::fromStdString(result->dump()) : QString(), value);
        // Whole values must be stored as integers and not as doubles. A result here means that
        // value is not empty, so front() is allowed. Negative values begin with a minus sign and
        // are not covered by this check.
        if (result && value.front().isDigit() && !value.contains(QLatin1Char('.')))
            QVERIFY(result->is_number_integer());
    }

    void usesSlider_data()
    {
        QTest::addColumn<QString>("bounds");
        QTest::addColumn<bool>("slider");
        // The slider is offered for up to 400 steps between the bounds: (400 - 0) / 1 is just
        // allowed, and 401 is too many.
        QTest::newRow("400 steps") << "0,400,1" << true;
        QTest::newRow("401 steps") << "0,401,1" << false;
        QTest::newRow("no step") << "0,400,-" << true;
        // A step below 0.0001 is counted as 0.0001. The range 0.04 then has 400 steps and passes,
        // while 0.05 has 500 and does not. With the real step the first would have 4000.
        QTest::newRow("tiny step counts as 0.0001") << "0,0.04,0.00001" << true;
        QTest::newRow("tiny step too many") << "0,0.05,0.00001" << false;
        // Equal bounds leave nothing to slide over. A range open at either end is refused as well,
        // because the steps cannot be counted.
        QTest::newRow("equal bounds") << "5,5,1" << false;
        QTest::newRow("no minimum") << "-,5,1" << false;
        QTest::newRow("no maximum") << "0,-,1" << false;
        QTest::newRow("fraction") << "0,1,0.1" << true;
    }
    void usesSlider()
    {
        QFETCH(QString, bounds);
        QFETCH(bool, slider);
        QCOMPARE(numberParameter(bounds).usesSlider(), slider);
        GenerationParameter select = numberParameter(bounds);
        select.ui = GenerationParameter::UI::select;
        QVERIFY(!select.usesSlider());
    }

    void sliderUsesTheCatalogueMaximum()
    {
        GenerationParameter n = numberParameter(QStringLiteral("0,800,1"));
        // The dependent limit of 100 would bring the range down to 100 steps. usesSlider takes no
        // form values and counts the 800 steps of the parameter's own maximum, so the kind of
        // control does not change while the form is edited.
        n.dependentMaximum = GenerationParameter::DependentMaximum{QStringLiteral("size"), {{QString(), 100}}};
        QVERIFY(!n.usesSlider());
    }

    void catalogue_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected"); // series:mode,mode;series… then "#" and defaults
        // A mode without a label shows its model, and one without a group belongs to "image".
        // Among the defaults, empty text and values that are not text are left out, so only image
        // and video remain.
        QTest::newRow("demo shape")
            << R"({"series":[{"id":"pix","name":"Pix","modes":[{"model":"a"},{"model":"b","label":"B","group":"video"}]}],
                  "defaults":{"image":"a","video":"b","audio":"","x":3}})"
            << "pix/Pix:a/a/image,b/B/video#image=a,video=b";
        // Modes need a model that is not empty. Series "s" loses both of its modes and is dropped
        // with them, while "t" stays and takes its id as its name.
        QTest::newRow("modes without model") << R"({"series":[{"id":"s","modes":[{"label":"x"},{"model":""}]},{"id":"t","modes":[{"model":"m"}]}]})"
                                             << "t/t:m/m/image#";
        // One entry that is not an object discards the whole list, including the valid series
        // before it. The same holds for the modes in the next row, which leaves their series empty
        // and so drops it.
        QTest::newRow("series holds a non-object") << R"({"series":[{"id":"s","modes":[{"model":"m"}]},3]})" << "#";
        QTest::newRow("modes hold a non-object") << R"({"series":[{"id":"s","modes":[{"model":"m"},"x"]}]})" << "#";
        // An empty id is accepted, but the number 1 two rows below is not. Wrong types in name,
        // label and group only bring in the fallbacks: the id, the model and "image".
        QTest::newRow("empty series id kept") << R"({"series":[{"id":"","name":7,"modes":[{"model":"m","label":1,"group":2}]}]})"
                                              << "/:m/m/image#";
        QTest::newRow("series id not text") << R"({"series":[{"id":1,"modes":[{"model":"m"}]}]})" << "#";
        QTest::newRow("series not array") << R"({"series":{"id":"s"}})" << "#";
        QTest::newRow("defaults not object") << R"({"defaults":["a"]})" << "#";
        // A document of the wrong shape gives an empty catalogue and no exception. The chat model
        // list is stricter and throws in that case.
        QTest::newRow("top level array") << R"([1])" << "#";
        QTest::newRow("empty") << R"({})" << "#";
    }
    void catalogue()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        const Catalog catalog = parseCatalog(json::parse(document.toStdString()));
        QStringList series;
        for (const Series &one : catalog.series) {
            QStringList modes;
            for (const Mode &mode : one.modes)
                modes << mode.model + QLatin1Char('/') + mode.label + QLatin1Char('/') + mode.group;
            series << one.id + QLatin1Char('/') + one.name + QLatin1Char(':') + modes.join(QLatin1Char(','));
        }
        QStringList defaults;
        for (auto it = catalog.defaults.cbegin(); it != catalog.defaults.cend(); ++it)
            defaults << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(series.join(QLatin1Char(';')) + QLatin1Char('#') + defaults.join(QLatin1Char(',')), expected);
    }

    void modeParts()
    {
        // Five slots are given and four are kept, since the one without a field is dropped while
        // an empty field is accepted. Of the five parameters, the sync switch and the unknown ui
        // "X" go, which leaves three.
        const auto mode = Mode::fromJson(json::parse(R"({"model":"m","refs":[{"field":"images","max":4.9,"required":true},
            {"field":"","label":"L","kind":"video","max":0},{"label":"no field"},{"field":"big","max":1e300},{"field":"nan","max":-1e300}],
            "params":[{"name":"size","ui":"select"},{"name":"prompt","ui":"prompt"},{"name":"prompt2","ui":"prompt"},
            {"name":"enable_sync_mode"},{"name":"x","ui":"X"}]})"));
        QVERIFY(mode);
        QCOMPARE(mode->refs.size(), 4);
        // The missing label and kind fall back to the field name and "image", and the maximum 4.9
        // is cut to 4.
        QCOMPARE(mode->refs[0], (ReferenceSlot{"images", "images", "image", 4, true}));
        // A slot takes at least one item, so a maximum of 0 becomes 1. Values beyond the integer
        // range are held at the ends too: 1e300 gives maxSlotItems and -1e300 gives 1.
        QCOMPARE(mode->refs[1], (ReferenceSlot{"", "L", "video", 1, false}));
        QCOMPARE(mode->refs[2].maxItems, maxSlotItems);
        QCOMPARE(mode->refs[3].maxItems, 1);
        QCOMPARE(mode->parameters.size(), 3);
        // Prompt controls are not settings, so both prompts are left out here and only size
        // remains. When there are two, promptParameter returns the first.
        QCOMPARE(mode->settingParameters().size(), 1);
        QCOMPARE(mode->settingParameters().first().key, QStringLiteral("size"));
        QCOMPARE(mode->promptParameter()->key, QStringLiteral("prompt"));
        // The number among the slots discards the valid slot "a" as well. Parameters that are not
        // an array count as none, and the mode itself is still read.
        const auto refsNotObjects = Mode::fromJson(json::parse(R"({"model":"m","refs":[{"field":"a"},1],"params":"x"})"));
        QVERIFY(refsNotObjects->refs.isEmpty());
        QVERIFY(refsNotObjects->parameters.isEmpty());
        QVERIFY(!refsNotObjects->promptParameter());
    }

    void chatModels_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected"); // id/name/vision,… then "#" default, or "invalid"
        // The shown name is displayName, then name, then the id, with empty texts passed over. A
        // vision entry that is not a boolean is replaced by a guess from the id. Entries whose id
        // is empty, missing or not text are skipped without failing the list.
        QTest::newRow("names and default")
            << R"({"models":[{"id":"chat-small","displayName":"Chat Small","vision":true},{"id":"chat-reasoner","name":"Chat Reasoner","vision":"yes"},
                  {"id":"bare","displayName":"","name":""},{"id":""},{"name":"no id"},{"id":5}],"defaultModel":"chat-small"})"
            << "chat-small/Chat Small/true,chat-reasoner/Chat Reasoner/guess,bare/bare/guess#chat-small";
        // A default is kept only if a listed model has that id. Otherwise there is none, and the
        // list itself stays valid.
        QTest::newRow("default not listed") << R"({"models":[{"id":"a"}],"defaultModel":"b"})" << "a/a/guess#";
        QTest::newRow("default not text") << R"({"models":[{"id":"a"}],"defaultModel":1})" << "a/a/guess#";
        // A stated false is taken as it is, and no guess is made from the id.
        QTest::newRow("vision false") << R"({"models":[{"id":"gpt-4o","vision":false}]})" << "gpt-4o/gpt-4o/false#";
        QTest::newRow("empty list") << R"({"models":[]})" << "#";
        QTest::newRow("models not array") << R"({"models":{"id":"a"}})" << "invalid";
        // An entry that is not an object makes the whole list invalid, unlike an object without a
        // usable id, which is merely skipped. An empty array is valid.
        QTest::newRow("models of strings") << R"({"models":[{"id":"a"},"b"]})" << "invalid";
        QTest::newRow("no models") << R"({"defaultModel":"a"})" << "invalid";
        QTest::newRow("array at top") << R"([{"id":"a"}])" << "invalid";
    }
    void chatModels()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        ModelList list;
        try {
            list = parseModels(json::parse(document.toStdString()));
        } catch (const APIError &error) {
            QCOMPARE(error.which(), APIError::Case::invalidResponse);
            // The parsed and the expected outcome have to agree both ways: a throw fails rows that
            // expect models, and a list that parses fails rows that expect "invalid" in the last
            // comparison.
            QCOMPARE(QStringLiteral("invalid"), expected);
            return;
        }
        QStringList models;
        for (const ModelOption &option : list.models) {
            QString vision = option.supportsVision ? "true" : "false";
            // Rows marked "guess" do not fix the answer. They only require that the flag equals
            // what inferVisionSupport says for the id, so changing that rule does not break them.
            if (expected.contains(option.id + "/" + option.name + "/guess")) {
                QCOMPARE(option.supportsVision, ModelOption::inferVisionSupport(option.id));
                vision = QStringLiteral("guess");
            }
            QCOMPARE(option.supportsReasoning, ModelOption::inferReasoningSupport(option.id));
            QCOMPARE(option.schemaURL, std::nullopt);
            models << option.id + QLatin1Char('/') + option.name + QLatin1Char('/') + vision;
        }
        QCOMPARE(models.join(QLatin1Char(',')) + QLatin1Char('#') + list.defaultModel.value_or(QString()), expected);
    }

    // A download's kind comes from its first bytes alone; what the sender calls it is not trusted.
    void mediaKindByContent_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("extension"); // empty: refused
        // Without a length, QByteArray stops at the first zero byte, so this row holds only the
        // eight bytes before it. Rows that need bytes beyond a zero pass their length.
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR") << "png";
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF") << "jpg";
        QTest::newRow("gif87") << QByteArray("GIF87a\x01\0") << "gif";
        QTest::newRow("gif89") << QByteArray("GIF89a\x01\0") << "gif";
        QTest::newRow("webp") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << "webp";
        // The literal is split because an escape with \x takes in as many hex digits as follow,
        // and the f of "ftyp" is one. The brand after "ftyp" separates this row from the next,
        // which gives "mov".
        QTest::newRow("mp4") << QByteArray("\0\0\0\x20" "ftypisom\0\0\x02\0", 16) << "mp4";
        QTest::newRow("quicktime ftyp") << QByteArray("\0\0\0\x14" "ftypqt  \0\0\0\0", 16) << "mov";
        QTest::newRow("quicktime moov") << QByteArray("\0\0\x01\0moov", 8) << "mov";
        QTest::newRow("webm") << QByteArray("\x1a\x45\xdf\xa3\x9f\x42\x86\x81") << "webm";
        QTest::newRow("html") << QByteArray("<!doctype html><html>") << "";
        QTest::newRow("json error") << QByteArray("{\"error\":\"nope\"}") << "";
        // The first four bytes match the webp row. Only the name at offset 8 tells them apart, so
        // a check of the start alone would accept this one.
        QTest::newRow("riff that is not webp") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << "";
        // Input shorter than a signature must be refused without reading past its end. The next
        // two rows do the same for a partial GIF mark and for no bytes.
        QTest::newRow("truncated png") << QByteArray("\x89PN") << "";
        QTest::newRow("GIF alone") << QByteArray("GIF") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void mediaKindByContent()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, extension);
        QCOMPARE(mediaExtensionOfContent(head).value_or(QString()), extension);
    }

    void recordPathEncoding_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "job-1" << "workspace/api/generate/record/job-1";
        // A slash in the id is not encoded and so separates path segments. A question mark or hash
        // is encoded, because it would otherwise end the path and begin a query or fragment.
        QTest::newRow("slash stays") << "a/b" << "workspace/api/generate/record/a/b";
        QTest::newRow("space and question mark") << "a b?c" << "workspace/api/generate/record/a%20b%3Fc";
        // A percent sign is encoded as %25, so it cannot be mistaken for the start of an escape.
        QTest::newRow("hash and percent") << "a#b%" << "workspace/api/generate/record/a%23b%25";
        QTest::newRow("sub-delims stay") << "!$&'()*+,;=:@-._~" << "workspace/api/generate/record/!$&'()*+,;=:@-._~";
        // Other characters are encoded byte by byte from UTF-8, so this single letter gives two
        // escapes.
        QTest::newRow("non-ASCII") << QString::fromUtf8("é") << "workspace/api/generate/record/%C3%A9";
    }
    void recordPathEncoding()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(recordPath(id), path);
    }

    void saturatingConversion()
    {
        using ServiceNumbers::saturatingInteger;
        // NaN has no order, so it needs a rule of its own and gives the lower bound. Infinity goes
        // to the bound on its side, and a value in range loses its fraction: 7.9 becomes 7.
        QCOMPARE(saturatingInteger(std::numeric_limits<double>::quiet_NaN(), 1, 10), 1);
        QCOMPARE(saturatingInteger(1e300, 1, 10), 10);
        QCOMPARE(saturatingInteger(-1e300, 1, 10), 1);
        QCOMPARE(saturatingInteger(std::numeric_limits<double>::infinity(), 1, 10), 10);
        QCOMPARE(saturatingInteger(7.9, 1, 10), 7);
        // A bound far beyond any integer type is still written as a whole number.
        const GenerationParameter huge = numberParameter(QStringLiteral("-1e300,1e300,-"));
        const QString above = huge.clampedValue(QStringLiteral("1e301"), {}, {huge});
        // 1e300 has 301 digits, and the negative bound adds a minus sign for 302. Only the leading
        // digits are compared, because the nearest double is not exactly a power of ten.
        QCOMPARE(above.size(), 301);
        QVERIFY(above.startsWith(QStringLiteral("1000000000000000")));
        QCOMPARE(huge.clampedValue(QStringLiteral("-1e301"), {}, {huge}).size(), 302);
    }
};

// The moc output is included after the class because Q_OBJECT is used in a source file here, and
// the generated code needs the complete class.
HALVERN_TEST(GenerationCatalogTest)
#include "GenerationCatalogTest.moc"
