/*
 * Exercises language choice, text lookup and format filling through two shared inputs: the stored
 * "app_language" default and the provider of the system's preferred languages. Tests write one or
 * both, then call the lookup or formatting functions and compare the outcome with literal texts.
 * The default is wiped before each test run, while an installed provider stays until the last test
 * has finished. Qt joins each data function to its test by the "_data" suffix, so the two need not
 * sit side by side.
 */
#include "TestRegistry.h"

#include "platform/i18n/AppLanguage.h"
#include "platform/i18n/Localization.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;

// The class is declared in a .cpp file, so the .moc include at the end must stay: it supplies the
// meta-object through which Qt finds and calls the slots. Qt Test runs the private slots in
// declaration order.
class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt calls this before every test function and again before every data row, so a language
    // stored by one row can't leak into the next. Each test therefore starts with no choice
    // stored.
    void init() { UserDefaults::standard().remove("app_language"); }
    // Though it sits among the slots, Qt Test doesn't run it as a test, because it takes arguments
    // and returns a value. It removes the key after the lookup because it is called while a data
    // table is being built, which happens before init() runs for the first row.
    static QString localizedIn(const QString &language, const QString &key)
    {
        UserDefaults::standard().setString("app_language", language);
        const QString text = localized(key);
        UserDefaults::standard().remove("app_language");
        return text;
    }
    // The provider is process-wide state, so it is replaced with an empty one once here, after the
    // last test, to keep the lists from currentCode() out of later test classes.
    void cleanupTestCase() { AppLanguage::setPreferredLanguagesProvider({}); }

    void casesInTableOrder()
    {
        // The order is part of the contract: the list below must match element by element, with
        // "system" first.
        QStringList raw;
        for (const auto &language : AppLanguage::allCases())
            raw << language.rawValue();
        QCOMPARE(raw, QStringList({"system", "zh-Hans", "zh-Hant", "en", "ja", "ko", "fr", "de", "es", "it", "nl",
                                   "pt", "ru"}));
        // The supported codes are the same list without its first entry, so "system" is a choice
        // but not a language with texts of its own. A new language must be added to the expected
        // list above in its table position.
        QCOMPARE(AppLanguage::supportedCodes(), raw.mid(1));
        QCOMPARE(AppLanguage(AppLanguage::system).nativeName(), std::nullopt);
        QCOMPARE(AppLanguage(AppLanguage::zhHant).nativeName(), QString("繁體中文"));
        // Raw values match by exact case, so "EN" gives no language at all rather than English.
        QCOMPARE(AppLanguage::fromRawValue("EN"), std::nullopt);
        QVERIFY(AppLanguage::fromRawValue("ru") == AppLanguage(AppLanguage::ru));
    }

    void currentCode_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: absent; int: a non-text value
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        // An absent choice acts like "system": the first preferred language decides, and its
        // region is dropped, so "fr-CA" gives "fr".
        QTest::newRow("absent, fr-CA first") << QVariant() << QStringList{"fr-CA", "en-US"} << "fr";
        // For Chinese the region can pick the script: "zh-HK" and "zh-MO" name no script yet
        // resolve to "zh-Hant", while "zh-CN" and bare "zh" resolve to "zh-Hans".
        QTest::newRow("system, zh-HK") << QVariant("system") << QStringList{"zh-HK"} << "zh-Hant";
        QTest::newRow("system, zh-Hans-HK") << QVariant("system") << QStringList{"zh-Hans-HK"} << "zh-Hant";
        QTest::newRow("zh-Hant-TW") << QVariant("system") << QStringList{"zh-Hant-TW"} << "zh-Hant";
        QTest::newRow("zh-MO") << QVariant("system") << QStringList{"zh-MO"} << "zh-Hant";
        QTest::newRow("zh") << QVariant("system") << QStringList{"zh"} << "zh-Hans";
        QTest::newRow("zh-CN") << QVariant("system") << QStringList{"zh-CN"} << "zh-Hans";
        // A valid stored choice wins over the system, so German as the preferred language has no
        // effect here. The next rows store values that are not cases, and these fall through to
        // the preferred list instead of failing.
        QTest::newRow("ja chosen") << QVariant("ja") << QStringList{"de-DE"} << "ja";
        QTest::newRow("jp is no language") << QVariant("jp") << QStringList{"de-DE"} << "de";
        QTest::newRow("EN differently cased") << QVariant("EN") << QStringList{"it-IT"} << "it";
        QTest::newRow("en-US not a case") << QVariant("en-US") << QStringList{"ko-KR"} << "ko";
        QTest::newRow("empty text") << QVariant("") << QStringList{"nl-NL"} << "nl";
        // A value of another type under the key must be treated as no choice: 42 is ignored and
        // "ru-RU" decides.
        QTest::newRow("a number") << QVariant(42) << QStringList{"ru-RU"} << "ru";
        // The list is not searched for the first supported entry. "nb-NO" has no match, so the
        // result is the default "en" even though "de-DE" comes next.
        QTest::newRow("only first counts") << QVariant() << QStringList{"nb-NO", "de-DE"} << "en";
        QTest::newRow("pt-BR") << QVariant() << QStringList{"pt-BR"} << "pt";
        QTest::newRow("es-419") << QVariant() << QStringList{"es-419"} << "es";
        QTest::newRow("kok-IN") << QVariant() << QStringList{"kok-IN"} << "ko";
        QTest::newRow("no languages") << QVariant() << QStringList{} << "en";
    }
    void currentCode()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        // The list is captured by value because the provider stays installed after this function
        // returns and its locals are gone.
        AppLanguage::setPreferredLanguagesProvider([preferred] { return preferred; });
        auto &defaults = UserDefaults::standard();
        // The variant's type selects how the value is stored. Empty text is still a valid string
        // and is written as such, whereas an invalid variant writes nothing and leaves the key
        // absent, as init() left it.
        if (stored.typeId() == QMetaType::QString)
            defaults.setString("app_language", stored.toString());
        else if (stored.isValid())
            defaults.setInteger("app_language", stored.toInt());
        QCOMPARE(currentLanguageCode(), expected);
        // Checked for every row, including those with a stored choice: resolving the system
        // language must always end in a concrete code, never in "system" itself.
        QCOMPARE(AppLanguage::resolvedSystemCode() == "system", false);
    }

    void lookupFollowsTheChoiceWithoutFallback()
    {
        auto &defaults = UserDefaults::standard();
        defaults.setString("app_language", "fr");
        // The plain lookup returns the raw format, with %d still in place; filling it in is a
        // separate step.
        QCOMPARE(localized("keychain.error.format"), QString("Erreur du trousseau (statut %d)"));
        defaults.setString("app_language", "de");
        QCOMPARE(localized("keychain.error.format"), QString("Schlüsselbundfehler (Status %d)"));
        // An unknown key comes back unchanged. countedTextsTakeTheirPluralForm() relies on this to
        // tell a found text from a missing one.
        QCOMPARE(localized("chat.stopped.not.a.key"), QString("chat.stopped.not.a.key"));
    }

    void everyTableHoldsTheSameKeys()
    {
        QSet<QString> reference;
        for (const QString &code : AppLanguage::supportedCodes()) {
            QFile file(QStringLiteral(":/i18n/%1.json").arg(code));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(code));
            const auto object = QJsonDocument::fromJson(file.readAll()).object();
            // A file that fails to parse also gives an empty object, so this catches broken JSON
            // as well as an empty table. It also ensures that the reference is filled after the
            // first pass.
            QVERIFY2(!object.isEmpty(), qPrintable(code));
            const QStringList names = object.keys();
            const QSet<QString> keys(names.begin(), names.end());
            // The first supported language, "zh-Hans", sets the reference, and each later table
            // must have exactly its keys. A key missing from or extra in the first table therefore
            // shows up as a failure at the second.
            if (reference.isEmpty())
                reference = keys;
            QCOMPARE(keys, reference);
        }
    }

    // A counted text agrees with its count by the language's own plural rules.
    void countedTextsTakeTheirPluralForm_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qlonglong>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en one") << "en" << "provider.imported.format" << 1LL << "Imported 1 model.";
        QTest::newRow("en other") << "en" << "provider.imported.format" << 2LL << "Imported 2 models.";
        // English uses the singular for 1 only, so 0 takes "files"; the French row below has 0
        // take the singular "fichier".
        QTest::newRow("en zero") << "en" << "codePanel.changes.count" << 0LL << "0 files";
        QTest::newRow("en tools") << "en" << "mcp.status.ready" << 1LL << "Connected · 1 tool";
        QTest::newRow("fr zero is one") << "fr" << "codePanel.changes.count" << 0LL << "0 fichier";
        QTest::newRow("de") << "de" << "codePanel.changes.count" << 1LL << "1 Datei";
        // Russian goes by the last digits: 21 and 101 end in 1 and take the singular, 3 takes the
        // "few" form, but 11 is an exception and takes "many" despite its final 1.
        QTest::newRow("ru one") << "ru" << "codePanel.changes.count" << 21LL << "21 файл";
        QTest::newRow("ru few") << "ru" << "codePanel.changes.count" << 3LL << "3 файла";
        QTest::newRow("ru many") << "ru" << "codePanel.changes.count" << 11LL << "11 файлов";
        // The expected text is built from the general form rather than written out, so the row
        // holds that a count of 1 selects no separate form in Japanese.
        QTest::newRow("ja has one form") << "ja" << "codePanel.changes.count" << 1LL
                                         << formatString(localizedIn("ja", "codePanel.changes.count"), {1}, "ja");
        // The %lld here belongs to the key itself and is looked up literally; only the text found
        // under it is filled in.
        QTest::newRow("screen key") << "en" << "roleplay.library.count %lld" << 1LL << "1 character";
        QTest::newRow("es one selected") << "es" << "chat.selected.count" << 1LL << "1 seleccionado";
        QTest::newRow("pt one selected") << "pt" << "chat.selected.count" << 1LL << "1 selecionada";
        QTest::newRow("it one selected") << "it" << "library.selectedCount" << 1LL << "1 selezionato";
        QTest::newRow("fr one selected") << "fr" << "library.selectedCount" << 1LL << "1 sélectionné";
        QTest::newRow("fr two selected") << "fr" << "chat.selected.count" << 2LL << "2 sélectionnés";
        QTest::newRow("en one coin") << "en" << "topup.coins" << 1LL << "1 coin";
        QTest::newRow("ru 101 coins") << "ru" << "topup.coins" << 101LL << "101 монета";
        QTest::newRow("ru 3 coins") << "ru" << "topup.coins" << 3LL << "3 монеты";
    }

    // Texts with two counts name each count rather than agree with one of them; the menu words
    // are the ones Linux programs use.
    void textsThatNeedNoAgreement_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fr import status") << "fr" << "provider.import.status" << QVariantList{1, 1}
                                          << QString::fromUtf8("Affichés : 1 · Sélectionnés : 1");
        // Different counts show that the arguments are filled in order: 1 goes to the shown items
        // and 3 to the selected ones.
        QTest::newRow("es import status") << "es" << "provider.import.status" << QVariantList{1, 3}
                                          << QString::fromUtf8("Mostrados: 1 · Seleccionados: 3");
        QTest::newRow("pt import status") << "pt" << "provider.import.status" << QVariantList{1, 1}
                                          << QString::fromUtf8("Mostrados: 1 · Selecionados: 1");
        QTest::newRow("it import status") << "it" << "provider.import.status" << QVariantList{1, 1}
                                          << QString::fromUtf8("Mostrati: 1 · Selezionati: 1");
        QTest::newRow("de file menu") << "de" << "menu.file" << QVariantList{} << "Datei";
    }
    void textsThatNeedNoAgreement()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        UserDefaults::standard().setString("app_language", language);
        QCOMPARE(localizedFormat(key, args), expected);
    }
    void countedTextsTakeTheirPluralForm()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(qlonglong, count);
        QFETCH(QString, expected);
        UserDefaults::standard().setString("app_language", language);
        QCOMPARE(localizedFormat(key, {count}), expected);
        // The plain lookup of a counted text is its general form.
        QVERIFY(!localized(key).isEmpty() && localized(key) != key);
    }

    void format_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object") << "Hello %@!" << QVariantList{"Ann"} << "Hello Ann!";
        // 5000000000 doesn't fit in 32 bits, so %lld must keep the full 64-bit value.
        QTest::newRow("integers") << "%d of %lld" << QVariantList{3, qint64(5000000000)} << "3 of 5000000000";
        QTest::newRow("negative status") << "status %d" << QVariantList{-25300} << "status -25300";
        QTest::newRow("positional") << "%2$@ before %1$@" << QVariantList{"a", "b"} << "b before a";
        QTest::newRow("percent") << "100%% of %@" << QVariantList{"x"} << "100% of x";
        // Arguments are inserted in a single pass: the "%@" that arrives as the first argument
        // stays as text and doesn't consume "y".
        QTest::newRow("one pass") << "%@ and %@" << QVariantList{"%@", "y"} << "%@ and y";
        QTest::newRow("positional lld") << "%1$lld items" << QVariantList{7} << "7 items";
        // A placeholder without an argument becomes empty text, while an unknown specifier or a
        // lone trailing percent sign, in the rows below, is kept as written.
        QTest::newRow("missing argument") << "%@|%@" << QVariantList{"only"} << "only|";
        QTest::newRow("unknown kept") << "50%x" << QVariantList{} << "50%x";
        QTest::newRow("trailing percent") << "50%" << QVariantList{} << "50%";
        QTest::newRow("precision") << "%.2f" << QVariantList{1.5} << "1.50";
    }
    void format()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        QCOMPARE(formatString(format, args, "en"), expected);
    }

    void numbersUseTheLanguageNotation()
    {
        // The language sets the decimal sign, here a comma, but integers get no grouping: 12345
        // must not become "12.345".
        QCOMPARE(formatString("%.1f", {2.5}, "de"), QString("2,5"));
        QCOMPARE(formatString("%d", {12345}, "de"), QString("12345"));
    }

    void observerAnnouncesLanguageChanges()
    {
        auto &observer = LanguageObserver::shared();
        QSignalSpy spy(&observer, &LanguageObserver::languageChanged);
        // The observer is shared and earlier tests may have advanced its revision, so only the
        // difference from this starting value is meaningful.
        const int before = observer.revision();
        UserDefaults::standard().setString("app_language", "es");
        // A write to an unrelated key must not be announced, so the count stays at 1 after two
        // writes. It is read without running an event loop, so the signal has to be emitted during
        // the write itself.
        UserDefaults::standard().setString("chat.fontSize", "x");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(observer.revision(), before + 1);
        QCOMPARE(observer.languageCode(), QString("es"));
    }
};

HALVERN_TEST(LanguageTest)
#include "LanguageTest.moc"
