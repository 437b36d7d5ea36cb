/*
 * Checks that fixedPitchFamily() answers with a fixed-pitch family whether the preferred font is
 * proportional, fixed or missing, and that monospaceFamily() names one too.
 */
#include "TestRegistry.h"

#include "ui/MonospaceFont.h"

#include <QFontInfo>
#include <QTest>

using namespace halvern;

// Code lines up whatever the desktop theme names as its fixed font.
class MonospaceFontTest : public QObject {
    Q_OBJECT

private slots:
    void codeIsAlwaysInAFixedPitchFamily_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::newRow("a proportional desktop font") << "Noto Sans";
        QTest::newRow("a serif font") << "Noto Serif";
        QTest::newRow("a fixed font") << "Noto Sans Mono";
        QTest::newRow("a font that is not installed") << "No Such Family 42";
    }
    void codeIsAlwaysInAFixedPitchFamily()
    {
        QFETCH(QString, preferred);
        const QString family = fixedPitchFamily(QFont(preferred));
        QVERIFY(!family.isEmpty());
        // QFontInfo describes the font actually matched, not the one asked for, so a name that
        // sounds monospaced but resolves to a proportional font fails here.
        QVERIFY2(QFontInfo(QFont(family)).fixedPitch(), qPrintable(family));
        QVERIFY(QFontInfo(QFont(monospaceFamily())).fixedPitch());
    }
};

HALVERN_TEST(MonospaceFontTest)
#include "MonospaceFontTest.moc"
