#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;

#include <functional>
#include <optional>

namespace halvern {

// The process-wide cache of sheet cells: each sheet is decoded and cut into 160 x 180 cells once;
// later frames only index the cached list. Only the sheets used last are kept (a long idle loop
// visits every fidget's sheet, and all of them decoded hold tens of megabytes); identical cells
// of a sheet share one image. Main thread only.
class MascotCells {
public:
    // Loads a sheet by name; a null image when there is none.
    using Loader = std::function<QImage(const QString &sheet)>;

    static MascotCells &shared();

    // The cells of a sheet, cut on first use. A missing sheet gives an empty list that is not
    // remembered (it is tried again next time); a sheet narrower than a cell is remembered empty.
    const QList<QImage> &cells(const QString &sheet);
    // Decodes and cuts `sheet` on a worker thread; its first use takes the cells from there,
    // waiting for them if need be. For a sheet a launch is about to draw.
    void prefetch(const QString &sheet);
    // The cell a frame shows: the index clamped to the sheet's cells; null when there are none.
    QImage cell(const QString &sheet, int index);
    // The same without waiting: none while the sheet is not decoded yet, when its decoding is
    // started on a worker (if it was not under way) and `ready` runs on `context`'s thread once
    // it has ended. A sheet that turned out missing gives a null image (and is tried again
    // at the next call).
    std::optional<QImage> cellIfDecoded(const QString &sheet, int index, QObject *context, std::function<void()> ready);

    // The cell scaled smoothly to `pixels` (the size it is drawn at) in premultiplied ARGB, made
    // once per size, so drawing it is a plain copy. Null when the sheet has no cells.
    QImage scaledCell(const QString &sheet, int index, QSize pixels);

    // How many sheets were decoded so far, and how many are kept now (for the benchmark and tests).
    int decodeCount() const { return m_decodes; }
    int keptSheetCount() const { return int(m_cache.size()); }
    // The most sheets kept at once: an idle loop's five and a reaction's, with room to spare.
    static constexpr int kKeptSheets = 8;
    // Tests swap the loader and start from an empty cache.
    void reset(Loader loader = {});

    // The bundled sheets: ":/mascot/<sheet>.png", in the format they are stored in (a palette).
    static QImage loadBundled(const QString &sheet);
    static QList<QImage> cut(const QImage &sheet);

private:
    MascotCells();
    // The loaded sheet cut into cells; none for a missing sheet.
    static std::optional<QList<QImage>> decode(const Loader &loader, const QString &sheet);
    // Keeps the cells of a sheet, dropping the sheets used longest ago beyond kKeptSheets.
    const QList<QImage> &keep(const QString &sheet, QList<QImage> cells);
    // Marks a sheet as just used.
    void touch(const QString &sheet);
    Loader m_loader;
    QHash<QString, QList<QImage>> m_cache;
    // The kept sheets, the one used last first.
    QStringList m_recent;
    // Sheets being decoded by prefetch: their cells, or none for a missing sheet.
    QHash<QString, QFuture<std::optional<QList<QImage>>>> m_pending;
    // Per sheet, its cells scaled to the sizes drawn.
    QHash<QString, QHash<QString, QImage>> m_scaled;
    int m_decodes = 0;
};

} // namespace halvern
