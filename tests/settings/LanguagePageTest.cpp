/*
 * Exercises the list model of the language page, from the rows it offers to the effect of choosing
 * one. The choice lives in the shared preferences under "app_language", and "system" is resolved
 * through a replaceable provider of preferred languages, so init() resets both before a test
 * builds its model. The tests read rows through the model's roles, then compare them with the
 * stored code and with the language the localised texts use. The two helpers turn rows into codes
 * and codes into rows, which keeps most checks free of row numbers.
 */
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/AppLanguage.h"
#include "platform/i18n/Localization.h"
#include "settings/pages/LanguageSettingsModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;

namespace {

// Returns a list and not a single code so that a test can also see the cases of no checked row and
// of several.
QStringList checkedCodes(const LanguageSettingsModel &model)
{
    QStringList codes;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), LanguageSettingsModel::IsCheckedRole).toBool())
            codes << model.data(model.index(row), LanguageSettingsModel::CodeRole).toString();
    }
    return codes;
}

// Gives the first row with this code, or -1 when the model does not offer it.
int rowOf(const LanguageSettingsModel &model, const QString &code)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.data(model.index(row), LanguageSettingsModel::CodeRole).toString() == code)
            return row;
    }
    return -1;
}

} // namespace

class LanguagePageTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        UserDefaults::standard().removeAll();
        // Without a fixed answer, "system" would resolve to whatever the machine running the tests
        // prefers.
        AppLanguage::setPreferredLanguagesProvider([] { return QStringList{"en-US"}; });
    }
    // The provider is static and would otherwise stay in force for tests of other classes run in
    // the same process.
    void cleanup() { AppLanguage::setPreferredLanguagesProvider({}); }

    // Thirteen rows in declared order; the languages under their own names.
    void rowsAreEveryLanguageUnderItsNativeName()
    {
        LanguageSettingsModel model;
        QStringList codes, titles;
        for (int row = 0; row < model.rowCount(); ++row) {
            codes << model.data(model.index(row), LanguageSettingsModel::CodeRole).toString();
            titles << model.data(model.index(row), LanguageSettingsModel::TitleRole).toString();
        }
        QCOMPARE(codes, (QStringList{"system", "zh-Hans", "zh-Hant", "en", "ja", "ko", "fr", "de", "es", "it", "nl",
                                     "pt", "ru"}));
        // Starts at the second title because the first row is not a language: its title is a
        // localised text, compared separately below.
        QCOMPARE(titles.mid(1), (QStringList{"简体中文", "繁體中文", "English", "日本語", "한국어", "Français", "Deutsch",
                                             "Español", "Italiano", "Nederlands", "Português", "Русский"}));
        QCOMPARE(titles.first(), localized("language.followSystem"));
        QVERIFY(model.data(model.index(0), LanguageSettingsModel::IsSystemRole).toBool());
        QVERIFY(!model.data(model.index(1), LanguageSettingsModel::IsSystemRole).toBool());
        // A plain language row has no second line; the detail text belongs to the system row.
        QCOMPARE(model.data(model.index(1), LanguageSettingsModel::DetailRole).toString(), QString());
    }

    void freshInstallChecksSystem()
    {
        LanguageSettingsModel model;
        QCOMPARE(model.appLanguage(), QStringLiteral("system"));
        // A missing preference reads as "system" and also puts the check mark on that row.
        QCOMPARE(checkedCodes(model), QStringList{"system"});
    }

    // The system row's second line: the language "system" stands for right now.
    void systemRowNamesTheResolvedLanguage_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("detail");
        // The region is dropped for most languages, so "fr-CA" gives "Français". For Chinese it
        // picks the script when none is named: "zh-HK" is traditional and "zh-CN" simplified. A
        // named script wins over the region, as "zh-Hant-CN" shows.
        QTest::newRow("English, United States") << QStringList{"en-US"} << "English";
        QTest::newRow("Chinese, Hong Kong") << QStringList{"zh-HK"} << "繁體中文";
        QTest::newRow("Chinese, Taiwan") << QStringList{"zh-TW"} << "繁體中文";
        QTest::newRow("Chinese, Macao") << QStringList{"zh-MO"} << "繁體中文";
        QTest::newRow("Traditional script in mainland China") << QStringList{"zh-Hant-CN"} << "繁體中文";
        QTest::newRow("Chinese, China") << QStringList{"zh-CN"} << "简体中文";
        QTest::newRow("Simplified script, Singapore") << QStringList{"zh-Hans-SG"} << "简体中文";
        QTest::newRow("French, Canada") << QStringList{"fr-CA", "en-US"} << "Français";
        QTest::newRow("Portuguese, Brazil") << QStringList{"pt-BR"} << "Português";
        // Only the first preference counts. German is supported and comes second, yet the result
        // is English and not "Deutsch".
        QTest::newRow("unsupported language") << QStringList{"sv-SE", "de-DE"} << "English";
        QTest::newRow("no preference") << QStringList{} << "English";
    }
    void systemRowNamesTheResolvedLanguage()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, detail);
        // Captures by value because the provider stays installed until cleanup(), after this
        // function's locals are gone.
        AppLanguage::setPreferredLanguagesProvider([preferred] { return preferred; });
        LanguageSettingsModel model;
        QCOMPARE(model.data(model.index(0), LanguageSettingsModel::DetailRole).toString(), detail);
    }

    // A value written by hand checks no row; the rest of the application reads it as "system".
    void unknownStoredLanguageChecksNoRow()
    {
        UserDefaults::standard().setString("app_language", "tlh");
        LanguageSettingsModel model;
        // The model reports the stored text unchanged and does not replace it with "system".
        QCOMPARE(model.appLanguage(), QStringLiteral("tlh"));
        QCOMPARE(checkedCodes(model), QStringList{});
        // English comes from resolving "system" against the "en-US" that init() supplies.
        QCOMPARE(currentLanguageCode(), QStringLiteral("en"));
    }

    // Choosing writes at once: the check mark moves and every localised text follows, while the
    // language names stay as they are.
    void choosingALanguageAppliesAtOnce()
    {
        LanguageSettingsModel model;
        // Two separate signals are watched: the model's, for its stored choice, and the shared
        // observer's, for the language in which texts are read.
        QSignalSpy stored(&model, &LanguageSettingsModel::appLanguageChanged);
        QSignalSpy language(&LanguageObserver::shared(), &LanguageObserver::languageChanged);
        model.choose(rowOf(model, "zh-Hant"));
        QCOMPARE(UserDefaults::standard().string("app_language"), std::optional<QString>("zh-Hant"));
        QCOMPARE(stored.count(), 1);
        QCOMPARE(language.count(), 1);
        QCOMPARE(checkedCodes(model), QStringList{"zh-Hant"});
        QCOMPARE(currentLanguageCode(), QStringLiteral("zh-Hant"));
        QCOMPARE(localized("language.title"), QStringLiteral("語言"));
        QCOMPARE(model.data(model.index(0), LanguageSettingsModel::TitleRole).toString(), QStringLiteral("跟隨系統"));
        // Still "日本語" although the application now runs in traditional Chinese; only the system
        // row's title was translated.
        QCOMPARE(model.data(model.index(rowOf(model, "ja")), LanguageSettingsModel::TitleRole).toString(),
                 QStringLiteral("日本語"));

        // Pressing the row already chosen applies it again: the texts are read anew (the system's
        // languages may have changed); the choice stays.
        model.choose(rowOf(model, "zh-Hant"));
        QCOMPARE(UserDefaults::standard().string("app_language"), std::optional<QString>("zh-Hant"));
        QCOMPARE(checkedCodes(model), QStringList{"zh-Hant"});
        // The observer signals again although the stored code is the same, so a shortcut that
        // returns early on an unchanged choice would break this.
        QCOMPARE(language.count(), 2);

        // Row 0 is "system" in the default list. With "en-US" preferred, the texts return to
        // English.
        model.choose(0);
        QCOMPARE(UserDefaults::standard().string("app_language"), std::optional<QString>("system"));
        QCOMPARE(checkedCodes(model), QStringList{"system"});
        QCOMPARE(localized("language.title"), QStringLiteral("Language"));
    }

    // The caller decides which languages are offered, in its order.
    void rowsFollowTheGivenOptions()
    {
        // In the default list row 0 is "system"; here it is "ja". Choosing row 0 must therefore
        // look the code up in the given options.
        LanguageSettingsModel model(UserDefaults::standard(), {AppLanguage::ja, AppLanguage::system});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0), LanguageSettingsModel::CodeRole).toString(), QStringLiteral("ja"));
        model.choose(0);
        QCOMPARE(UserDefaults::standard().string("app_language"), std::optional<QString>("ja"));
        model.choose(5); // no such row: nothing written
        QCOMPARE(UserDefaults::standard().string("app_language"), std::optional<QString>("ja"));
    }
};

HALVERN_TEST(LanguagePageTest)
#include "LanguagePageTest.moc"
