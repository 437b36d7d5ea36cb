/*
 * Loads a map of symbol names to SVG files once from the resources, then hands out recoloured SVG
 * text. A lookup goes from symbol to path to cached text, and the colour is put into a copy of
 * that text.
 */
#include "ui/IconTable.h"

#include "platform/log/Log.h"

#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

namespace halvern {

IconTable &IconTable::shared()
{
    static IconTable table;
    return table;
}

IconTable::IconTable()
{
    QFile file(QStringLiteral(":/icons/symbols.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // Parses without exceptions: bad JSON gives a discarded value, which is no object, so the
    // table stays empty.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object())
        return;
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it->is_string())
            m_files.insert(QString::fromStdString(it.key()),
                           QStringLiteral(":/icons/tabler/%1.svg").arg(QString::fromStdString(it->get<std::string>())));
}

QString IconTable::resourcePath(const QString &symbol)
{
    auto it = m_files.constFind(symbol);
    if (it != m_files.constEnd())
        return *it;
    if (!m_reportedUnknown.contains(symbol)) {
        m_reportedUnknown.insert(symbol);
        qCWarning(modelsLog).noquote() << "Unknown icon symbol:" << symbol;
    }
    // Empty when the table lacks the fallback too; the SVG text is then empty as well.
    return m_files.value(fallbackSymbol());
}

QByteArray IconTable::tintedSvg(const QString &symbol, const QString &color)
{
    const QString path = resourcePath(symbol);
    auto cached = m_svgCache.constFind(path);
    QByteArray svg;
    if (cached != m_svgCache.constEnd()) {
        svg = *cached;
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            svg = file.readAll();
        // Stored even when the open failed, so a path is tried only once.
        m_svgCache.insert(path, svg);
    }
    return QByteArray(svg).replace("currentColor", color.toLatin1());
}

} // namespace halvern
