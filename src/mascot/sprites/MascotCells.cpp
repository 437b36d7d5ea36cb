#include "MascotCells.h"

#include "MascotSprites.h"

#include <QtConcurrent/QtConcurrentRun>

namespace halvern {

MascotCells::MascotCells() : m_loader(&MascotCells::loadBundled) {}

MascotCells &MascotCells::shared()
{
    static MascotCells cache;
    return cache;
}

QImage MascotCells::loadBundled(const QString &sheet)
{
    QImage image(QStringLiteral(":/mascot/%1.png").arg(sheet));
    if (image.isNull())
        return image;
    // One pixel format for every cell, cheap to upload and to draw.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QList<QImage> MascotCells::cut(const QImage &sheet)
{
    QList<QImage> list;
    const int count = sheet.width() / MascotSprites::cellWidth;
    for (int i = 0; i < count; ++i) {
        QImage crop = sheet.copy(i * MascotSprites::cellWidth, 0, MascotSprites::cellWidth, MascotSprites::cellHeight);
        if (!crop.isNull())
            list.append(crop);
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
    if (auto it = m_cache.constFind(sheet); it != m_cache.constEnd())
        return *it;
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
    return *m_cache.insert(sheet, std::move(*decoded));
}

void MascotCells::prefetch(const QString &sheet)
{
    if (m_cache.contains(sheet) || m_pending.contains(sheet) || !m_loader)
        return;
    m_pending.insert(sheet, QtConcurrent::run(&MascotCells::decode, m_loader, sheet));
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
    const QString key = QStringLiteral("%1#%2@%3x%4").arg(sheet).arg(index).arg(pixels.width()).arg(pixels.height());
    if (auto it = m_scaled.constFind(key); it != m_scaled.constEnd())
        return *it;
    // Bounded: sizes come and go with window scales; dropping the lot is cheap to rebuild.
    if (m_scaled.size() >= 4096)
        m_scaled.clear();
    const QImage &cell = list[index];
    const QImage scaled = cell.size() == pixels ? cell
                                                : cell.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_scaled.insert(key, scaled);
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
    m_decodes = 0;
}

} // namespace halvern
