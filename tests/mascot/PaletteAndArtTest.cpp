/*
 * Checks the letter palette, the letter grids drawn as pixels, the two still drawings and the
 * sprite sheets bundled as resources. A slot whose name ends in _data fills a table, and Qt Test
 * runs the slot of the same name once per row, with QFETCH reading the columns by name. The
 * palette ties the checks together: its letters and colours are pinned first, drawn pixels are
 * then compared with it, and last the bundled images are scanned for colours outside it. Except
 * for idle and the lingering kinds, the cell counts asked of the sheets come from the sprite
 * tables, so a longer animation needs a longer sheet.
 */
#include "TestRegistry.h"

#include "mascot/illustration/MascotArt.h"
#include "mascot/pixel/PixelPalette.h"
#include "mascot/pixel/PixelSprite.h"
#include "mascot/sprites/MascotCells.h"
#include "mascot/sprites/MascotSprites.h"

#include <QDir>
#include <QPainter>
#include <QTest>

using namespace halvern;

// The palette, the letter-grid drawing and the still drawings.
class PaletteTest : public QObject {
    Q_OBJECT
private slots:
    void everyLetterHasItsColour_data()
    {
        QTest::addColumn<QChar>("letter");
        QTest::addColumn<QColor>("colour");
        const QList<std::tuple<char, int, int, int>> table{
            {'K', 58, 20, 16},   {'R', 232, 70, 54},   {'L', 255, 122, 92},  {'D', 176, 40, 32},
            {'G', 255, 194, 51}, {'O', 255, 138, 42},  {'Y', 255, 232, 130}, {'W', 255, 255, 255},
            {'C', 255, 213, 138}, {'B', 255, 176, 32}, {'T', 90, 170, 240},  {'P', 255, 105, 150},
            {'S', 150, 150, 160}};
        for (const auto &[c, r, g, b] : table)
            QTest::newRow(QByteArray(1, c).constData()) << QChar::fromLatin1(c) << QColor::fromRgb(r, g, b);
    }
    void everyLetterHasItsColour()
    {
        QFETCH(QChar, letter);
        QFETCH(QColor, colour);
        // value() answers a default colour for a missing letter, so a lost entry shows up here as
        // a failed comparison.
        QCOMPARE(pixelPalette().value(letter), colour);
        QCOMPARE(pixelPalette().value(letter).alpha(), 255);
    }

    void paletteHoldsExactlyThirteenUpperCaseLetters()
    {
        QCOMPARE(pixelPalette().size(), 13);
        QCOMPARE(pixelPaletteLetters(), QStringLiteral("KRLDGOYWCBTPS"));
        // Lookup is by exact character: k and r are absent although K and R exist, and the dot and
        // the space, used as blanks in grids, have no entry.
        for (const QChar c : QStringLiteral("krA.Z 1"))
            QVERIFY(!pixelPalette().contains(c));
    }

    void gridIsCentredWithSquarePixelsSharingEdges()
    {
        // 16 rows on 100 x 60: a 60 x 60 picture, pixels 3.75 wide, 20 points of margin each side.
        QStringList rows(16, QString(16, QLatin1Char('R')));
        // Cells come row by row, so the first 16 are the top row and the last is the bottom right
        // corner.
        const auto cells = pixelCells(rows, 100, 60);
        QCOMPARE(cells.size(), 256);
        QCOMPARE(cells.first().rect.left(), 20);
        QCOMPARE(cells.first().rect.top(), 0);
        // QRect::right() and bottom() name the last pixel inside, one less than the edge, hence
        // the + 1.
        QCOMPARE(cells.last().rect.right() + 1, 80);
        QCOMPARE(cells.last().rect.bottom() + 1, 60);
        // No seams: each pixel starts where its left neighbour ends.
        for (int i = 1; i < 16; ++i)
            QCOMPARE(cells[i].rect.left(), cells[i - 1].rect.right() + 1);
        // [1·3.75 + 20] = 24 (23.75), [2·3.75 + 20] = 28 (27.5 rounds away from zero).
        QCOMPARE(cells[1].rect.left(), 24);
        QCOMPARE(cells[2].rect.left(), 28);
    }

    void unknownCharactersStayTransparentWithoutShiftingColumns()
    {
        // The number of rows sets the scale: 2 rows on 40 x 40 give 20 point pixels and no margin.
        // K stands in column 3, so it starts at 3 · 20 = 60, even though that is beyond the width;
        // W in column 1 starts at 20.
        const auto cells = pixelCells({QStringLiteral("r. K"), QStringLiteral("\u00e9W")}, 40, 40);
        QCOMPARE(cells.size(), 2);
        QCOMPARE(cells[0].rect, QRect(60, 0, 20, 20));
        QCOMPARE(cells[0].color, pixelPalette().value('K'));
        QCOMPARE(cells[1].rect.left(), 20);
        QVERIFY(pixelCells({}, 40, 40).isEmpty());
    }

    void spriteViewPaintsTheGridAndLeavesTheRestTransparent()
    {
        PixelSprite sprite;
        sprite.setSize(QSizeF(100, 60));
        QStringList rows(16, QString(16, QLatin1Char('.')));
        rows[0][0] = QLatin1Char('T');
        rows[15][15] = QLatin1Char('K');
        sprite.setRows(rows);
        QImage image(100, 60, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read. T covers x 20 to 23 and y
            // 0 to 3; K starts at 15 · 3.75 + 20 = 76.25, so at 76, and at 56 from the top.
            QPainter painter(&image);
            sprite.paint(&painter);
        }
        QCOMPARE(image.pixelColor(21, 1), pixelPalette().value('T'));
        QCOMPARE(image.pixelColor(78, 58), pixelPalette().value('K'));
        QCOMPARE(image.pixelColor(10, 10).alpha(), 0); // margin
        QCOMPARE(image.pixelColor(50, 30).alpha(), 0); // a "." pixel
    }
};

class MascotArtTest : public QObject {
    Q_OBJECT
private slots:
    void artFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("art"); // -1 for none
        QTest::newRow("wave") << "MascotWave" << int(MascotArt::wave);
        QTest::newRow("sit") << "MascotSit" << int(MascotArt::sit);
        QTest::newRow("lower case") << "mascotwave" << -1;
        QTest::newRow("other") << "wave" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void artFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, art);
        const auto parsed = MascotArts::fromRaw(raw);
        // Names must match in full and in case. A name that parses must also turn back into the
        // same text.
        QCOMPARE(parsed ? int(*parsed) : -1, art);
        if (parsed)
            QCOMPARE(MascotArts::rawValue(*parsed), raw);
    }

    void heightFollowsTheTextSizeUpToOnePointFour_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("drawn");
        QTest::newRow("sit standard") << 140.0 << 1.0 << 140.0;
        QTest::newRow("wave standard") << 200.0 << 1.0 << 200.0;
        QTest::newRow("wave largest") << 200.0 << 3.1 << 280.0;
        QTest::newRow("wave larger") << 200.0 << 1.2 << 240.0;
        QTest::newRow("smaller, no lower limit") << 200.0 << 0.5 << 100.0;
    }
    void heightFollowsTheTextSizeUpToOnePointFour()
    {
        QFETCH(double, height);
        QFETCH(double, scale);
        QFETCH(double, drawn);
        // The scale is capped at 1.4 before it multiplies the height: 3.1 counts as 1.4, giving
        // 200 · 1.4 = 280, while 0.5 is used as it is. QCOMPARE allows for rounding in doubles.
        QCOMPARE(MascotArts::drawnHeight(height, scale), drawn);
    }
};

// The sheets and stills we ship: present, one row of 160 x 180 cells, enough cells for the
// tables, no empty cell, and only palette colours or full transparency.
class ShippedSheetsTest : public QObject {
    Q_OBJECT
private:
    // Maps each sheet to the fewest cells it must hold. A fidget can have several rows in the
    // schedule, so the largest count wins; a lingering kind needs 25, its intro and loop together,
    // such as 10 + 15 for thinking. A mirrored sheet needs as many as its original.
    static QHash<QString, int> required()
    {
        QHash<QString, int> need{{"idle", 40}};
        for (const auto &row : MascotSprites::fidgets())
            need[row.fidget] = qMax(need.value(row.fidget), row.count);
        for (const QString &name : MascotSprites::kindNames()) {
            const auto kind = *MascotSprites::kind(name);
            need[name] = kind.which == MascotSprites::KindCase::lingering ? 25 : kind.count;
            if (MascotSprites::hasMirroredSheet(name))
                need[name + "_m"] = need[name];
        }
        return need;
    }

    // Returns an empty string when all pixels pass, or a description of the first one that fails.
    // rgb() gives opaque values, so a half transparent palette colour is refused too; a fully
    // transparent pixel passes whatever colour it holds.
    static QString checkColours(const QImage &image)
    {
        QSet<QRgb> allowed;
        for (const QColor &c : pixelPalette())
            allowed.insert(c.rgb());
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb p = argb.pixel(x, y);
                if (qAlpha(p) == 0)
                    continue;
                if (qAlpha(p) != 255 || !allowed.contains(p))
                    return QStringLiteral("pixel %1,%2 is #%3").arg(x).arg(y).arg(p, 8, 16, QLatin1Char('0'));
            }
        return {};
    }

private slots:
    void everySheetIsThereWithEnoughCells_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cells");
        const auto need = required();
        for (auto it = need.begin(); it != need.end(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    }
    void everySheetIsThereWithEnoughCells()
    {
        QFETCH(QString, name);
        QFETCH(int, cells);
        const QImage sheet(QStringLiteral(":/mascot/MascotSprite_%1.png").arg(name));
        QVERIFY2(!sheet.isNull(), qPrintable(name));
        QCOMPARE(sheet.height(), 180);
        // Integer division drops a partial cell at the right edge, so only whole cells count.
        QVERIFY(sheet.width() / 160 >= cells);
        const QString colours = checkColours(sheet);
        QVERIFY2(colours.isEmpty(), qPrintable(colours));
        // Every whole cell is looked at, including those beyond the required count; the scan of a
        // cell stops at its first visible pixel.
        const QList<QImage> list = MascotCells::cut(sheet.convertToFormat(QImage::Format_ARGB32));
        for (int i = 0; i < list.size(); ++i) {
            bool drawn = false;
            for (int y = 0; y < 180 && !drawn; ++y)
                for (int x = 0; x < 160 && !drawn; ++x)
                    drawn = qAlpha(list[i].pixel(x, y)) > 0;
            QVERIFY2(drawn, qPrintable(QStringLiteral("cell %1 is empty").arg(i)));
        }
    }

    void stillsAreThere()
    {
        for (const QString name : {"MascotWave", "MascotSit"}) {
            const QImage image(QStringLiteral(":/mascot/%1.png").arg(name));
            QVERIFY2(!image.isNull(), qPrintable(name));
            QVERIFY(image.height() > 0);
            const QString colours = checkColours(image);
            QVERIFY2(colours.isEmpty(), qPrintable(colours));
        }
    }
};

HALVERN_TEST(PaletteTest)
HALVERN_TEST(MascotArtTest)
HALVERN_TEST(ShippedSheetsTest)
#include "PaletteAndArtTest.moc"
