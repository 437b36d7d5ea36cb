#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace halvern {

// The process-wide cache of sheet cells: each sheet is decoded and cut into 160 x 180 cells once;
// later frames only index the cached list. Main thread only.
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

    // The cell scaled smoothly to `pixels` (the size it is drawn at), made once per size, so
    // drawing it is a plain copy. Null when the sheet has no cells.
    QImage scaledCell(const QString &sheet, int index, QSize pixels);

    // How many sheets were decoded so far (for the benchmark and tests).
    int decodeCount() const { return m_decodes; }
    // Tests swap the loader and start from an empty cache.
    void reset(Loader loader = {});

    // The bundled sheets: ":/mascot/<sheet>.png".
    static QImage loadBundled(const QString &sheet);
    static QList<QImage> cut(const QImage &sheet);

private:
    MascotCells();
    // The loaded sheet cut into cells; none for a missing sheet.
    static std::optional<QList<QImage>> decode(const Loader &loader, const QString &sheet);
    Loader m_loader;
    QHash<QString, QList<QImage>> m_cache;
    // Sheets being decoded by prefetch: their cells, or none for a missing sheet.
    QHash<QString, QFuture<std::optional<QList<QImage>>>> m_pending;
    QHash<QString, QImage> m_scaled;
    int m_decodes = 0;
};

} // namespace halvern
