/*
 * Checks the text, tints, symbols and row states that RoleplayAffectionViews derives from an
 * affection number or a stage name. Stages cross this interface as plain strings, so unknown names
 * are tested too. Each test calls the one shared views object and compares what it returns, and
 * most take their cases from a matching _data function. The expected strings include translation
 * keys, which are compared as keys and not as translated text.
 */
#include "TestRegistry.h"

#include "roleplay/views/RoleplayAffectionText.h"
#include "roleplay/views/RoleplayAffectionViews.h"
#include "ui/AffectionTints.h"

#include <QTest>

using namespace halvern;
using RoleplayAffection::Stage;

class RoleplayAffectionViewsTest : public QObject {
    Q_OBJECT
    RoleplayAffectionViews views;

private slots:
    void tintsAreTheSharedColours()
    {
        QCOMPARE(affectionTint(), QColor::fromRgbF(0.878f, 0.271f, 0.482f));
        QCOMPARE(affectionNegativeTint(), QColor::fromRgbF(0.431f, 0.373f, 0.569f));
    }

    void changesAndValues_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("delta");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<QString>("heart");
        // Zero has its own sign but shares the tint and the filled heart of a rise; only numbers
        // below zero switch to the negative look.
        QTest::newRow("zero counts as positive") << 0 << "±0" << false << "heart.fill";
        QTest::newRow("rise") << 5 << "+5" << false << "heart.fill";
        QTest::newRow("fall") << -3 << "-3" << true << "heart.slash.fill";
    }

    void changesAndValues()
    {
        QFETCH(int, number);
        QFETCH(QString, delta);
        QFETCH(bool, negative);
        QFETCH(QString, heart);
        QCOMPARE(views.deltaText(number), delta);
        QCOMPARE(views.tintOf(number), negative ? affectionNegativeTint() : affectionTint());
        QCOMPARE(views.heartSymbol(number), heart);
    }

    // Negative values are measured towards -100, so -30 gives a fraction of 0.3. The fraction
    // stops at 1.0 for -101, although the text still shows the real number. The next stage is
    // always the warmer one: from -45, hostile, it is dislike, which begins at -30.
    void progress_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("range");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("nextBound");
        QTest::newRow("100") << 100 << "beloved" << "100 / 100" << 1.0 << "" << 0;
        QTest::newRow("0") << 0 << "stranger" << "0 / 100" << 0.0 << "familiar" << 20;
        QTest::newRow("-100") << -100 << "hatred" << "-100 / -100" << 1.0 << "hostile" << -60;
        QTest::newRow("-30") << -30 << "dislike" << "-30 / -100" << 0.3 << "stranger" << 0;
        QTest::newRow("-45 names the stage above") << -45 << "hostile" << "-45 / -100" << 0.45 << "dislike" << -30;
        QTest::newRow("below -100 is a stranger") << -101 << "stranger" << "-101 / -100" << 1.0 << "familiar" << 20;
    }

    void progress()
    {
        QFETCH(int, value);
        QFETCH(QString, stage);
        QFETCH(QString, range);
        QFETCH(double, fraction);
        QFETCH(QString, next);
        QFETCH(int, nextBound);
        QCOMPARE(views.stageOf(value), stage);
        QCOMPARE(views.rangeText(value), range);
        QCOMPARE(views.progress(value), fraction);
        // nextStage() takes a stage name, not a value. For beloved it returns an empty string, so
        // the bound is not looked up in that case and the 0 in that row is only a filler.
        QCOMPARE(views.nextStage(stage), next);
        if (!next.isEmpty())
            QCOMPARE(views.lowerBound(next), nextBound);
        QCOMPARE(views.titleKey(stage), "roleplay.affection.stage." + stage);
    }

    // A portrait hint needs both a stage from familiar upwards and a positive delta: familiar with
    // -6 gives none, and stranger with +4 gives none. A name that is no stage counts as neither
    // cold nor unlocking.
    void stageLinesAndPortraitHints_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("cold");
        QTest::addColumn<bool>("hint");
        QTest::newRow("stranger: secondary, no hint") << "stranger" << 4 << false << false;
        QTest::newRow("familiar after a fall: no hint") << "familiar" << -6 << false << false;
        QTest::newRow("familiar after a rise: hint") << "familiar" << 5 << false << true;
        QTest::newRow("beloved after a rise: hint") << "beloved" << 1 << false << true;
        QTest::newRow("dislike: negative tint") << "dislike" << -8 << true << false;
        QTest::newRow("hatred") << "hatred" << -10 << true << false;
        QTest::newRow("unknown stage") << "friend" << 5 << false << false;
    }

    void stageLinesAndPortraitHints()
    {
        QFETCH(QString, stage);
        QFETCH(int, delta);
        QFETCH(bool, cold);
        QFETCH(bool, hint);
        QCOMPARE(views.isColdStage(stage), cold);
        QCOMPARE(views.unlocksPortrait(stage, delta), hint);
    }

    void eventRowsShowPlayedReachedAndLocked_data()
    {
        QTest::addColumn<QStringList>("played");
        QTest::addColumn<int>("affection");
        QTest::addColumn<QStringList>("states");
        // The rows begin at 20, 40, 60 and 80, so 45 reaches the first two.
        QTest::newRow("45, nothing played") << QStringList{} << 45 << QStringList{"reached", "reached", "locked", "locked"};
        // Played wins over the value: the event stays played at -80, although that value alone
        // would lock it.
        QTest::newRow("familiar played at any value")
            << QStringList{"familiar"} << -80 << QStringList{"played", "locked", "locked", "locked"};
        // A bound counts as reached, so 60 opens the third row. The played second row keeps its
        // own state.
        QTest::newRow("on the bound") << QStringList{"trusted"} << 60
                                      << QStringList{"reached", "played", "reached", "locked"};
        QTest::newRow("unknown stages ignored") << QStringList{"nonsense", "stranger"} << 100
                                                << QStringList{"reached", "reached", "reached", "reached"};
    }

    void eventRowsShowPlayedReachedAndLocked()
    {
        QFETCH(QStringList, played);
        QFETCH(int, affection);
        QFETCH(QStringList, states);
        const QVariantList rows = views.eventRows(played, affection);
        QStringList actual;
        QStringList stages;
        for (const QVariant &row : rows) {
            actual << row.toMap().value("state").toString();
            stages << row.toMap().value("stage").toString();
        }
        // Four rows come back in rising order whatever was played. The test relies on this order,
        // because the states are compared by position.
        QCOMPARE(stages, (QStringList{"familiar", "trusted", "close", "beloved"}));
        QCOMPARE(actual, states);
        QCOMPARE(rows.first().toMap().value("eventKey").toString(), QString("roleplay.event.familiar"));
    }
};

HALVERN_TEST(RoleplayAffectionViewsTest)
#include "RoleplayAffectionViewsTest.moc"
