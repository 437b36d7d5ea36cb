#include "MascotCells.h"

#include "MascotSprites.h"
#include "platform/async/WorkerPool.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>

namespace halvern {

MascotCells::MascotCells() : m_loader(&MascotCells::loadBundled) {}

MascotCells &MascotCells::shared()
{
    static MascotCells cache;
    return cache;
}

QImage MascotCells::loadBundled(const QString &sheet)
{
    // Kept in the sheet's own format: the bundled sheets are palette images, whose cells take a
    // quarter of the memory of full colour ones. Only the copies scaled for drawing are converted.
    // Read as PNG outright: guessing the format would load every image plugin first.
    QImageReader reader(QStringLiteral(":/mascot/%1.png").arg(sheet), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {

// Whether two cells hold the same picture. Palette cells are compared line by line in memory:
// QImage's own comparison reads them pixel by pixel, most of the work of cutting a sheet.
bool sameCell(const QImage &a, const QImage &b)
{
    if (a.format() != QImage::Format_Indexed8 || b.format() != QImage::Format_Indexed8)
        return a == b;
    if (a.size() != b.size() || a.colorTable() != b.colorTable())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width())) != 0)
            return false;
    return true;
}

} // namespace

QList<QImage> MascotCells::cut(const QImage &sheet)
{
    QList<QImage> list;
    const int count = sheet.width() / MascotSprites::cellWidth;
    for (int i = 0; i < count; ++i) {
        QImage crop = sheet.copy(i * MascotSprites::cellWidth, 0, MascotSprites::cellWidth, MascotSprites::cellHeight);
        if (crop.isNull())
            continue;
        // Pixel art holds a pose for several frames: a repeated cell is the same image, held
        // once and known to the view as unchanged (no frame is drawn for it).
        const auto same = std::find_if(list.cbegin(), list.cend(), [&](const QImage &cell) { return sameCell(cell, crop); });
        list.append(same != list.cend() ? *same : crop);
    }
    return list;
}

std::optional<QList<QImage>> MascotCells::decode(const Loader &loader, const QString &sheet)
{
    const QImage image = loader ? loader(sheet) : QImage();
    if (image.isNull())
        return std::nullopt;
    return cut(image);
}

const QList<QImage> &MascotCells::cells(const QString &sheet)
{
    static const QList<QImage> none;
    if (auto it = m_cache.constFind(sheet); it != m_cache.constEnd()) {
        touch(sheet);
        return *it;
    }
    std::optional<QList<QImage>> decoded;
    if (auto pending = m_pending.find(sheet); pending != m_pending.end()) {
        decoded = pending->result();
        m_pending.erase(pending);
    } else {
        decoded = decode(m_loader, sheet);
    }
    if (!decoded)
        return none;
    ++m_decodes;
    return keep(sheet, std::move(*decoded));
}

const QList<QImage> &MascotCells::keep(const QString &sheet, QList<QImage> cells)
{
    const QList<QImage> &kept = *m_cache.insert(sheet, std::move(cells));
    touch(sheet);
    while (m_recent.size() > kKeptSheets) {
        const QString oldest = m_recent.takeLast();
        m_cache.remove(oldest);
        m_scaled.remove(oldest);
    }
    return kept;
}

void MascotCells::touch(const QString &sheet)
{
    if (!m_recent.isEmpty() && m_recent.first() == sheet)
        return;
    m_recent.removeOne(sheet);
    m_recent.prepend(sheet);
}

std::optional<QImage> MascotCells::cellIfDecoded(const QString &sheet, int index, QObject *context, std::function<void()> ready)
{
    auto pending = m_pending.constFind(sheet);
    if (m_cache.contains(sheet) || (pending != m_pending.cend() && pending->isFinished()) || !m_loader)
        return cell(sheet, index);
    prefetch(sheet);
    auto *watcher = new QFutureWatcher<std::optional<QList<QImage>>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, ready = std::move(ready)] {
        watcher->deleteLater();
        ready();
    });
    watcher->setFuture(m_pending.value(sheet));
    return std::nullopt;
}

void MascotCells::prefetch(const QString &sheet)
{
    if (m_cache.contains(sheet) || m_pending.contains(sheet) || !m_loader)
        return;
    m_pending.insert(sheet, QtConcurrent::run(&workerPool(), &MascotCells::decode, m_loader, sheet));
}

QImage MascotCells::cell(const QString &sheet, int index)
{
    const QList<QImage> &list = cells(sheet);
    if (list.isEmpty())
        return {};
    return list[qBound(0, index, int(list.size()) - 1)];
}

QImage MascotCells::scaledCell(const QString &sheet, int index, QSize pixels)
{
    const QList<QImage> &list = cells(sheet);
    if (list.isEmpty() || pixels.isEmpty())
        return {};
    index = qBound(0, index, int(list.size()) - 1);
    // Keyed by the cell's image, so the repeats of a cell share their scaled copy too.
    const QImage &cell = list[index];
    const QString key = QStringLiteral("%1@%2x%3").arg(cell.cacheKey()).arg(pixels.width()).arg(pixels.height());
    QHash<QString, QImage> &scaledOfSheet = m_scaled[sheet];
    if (auto it = scaledOfSheet.constFind(key); it != scaledOfSheet.constEnd())
        return *it;
    // Bounded: sizes come and go with window scales; dropping the lot is cheap to rebuild.
    if (scaledOfSheet.size() >= 512)
        scaledOfSheet.clear();
    // One pixel format for every drawn cell, cheap to upload and to draw.
    const QImage full = cell.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage scaled = full.size() == pixels ? full
                                                : full.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaledOfSheet.insert(key, scaled);
    return scaled;
}

void MascotCells::reset(Loader loader)
{
    m_scaled.clear();
    // A decode under way uses the old loader: it ends before the loader goes.
    for (auto &pending : m_pending)
        pending.waitForFinished();
    m_pending.clear();
    m_loader = loader ? std::move(loader) : Loader(&MascotCells::loadBundled);
    m_cache.clear();
    m_recent.clear();
    m_decodes = 0;
}

} // namespace halvern
