#pragma once

#include <QHash>
#include <QString>

namespace halvern {

// Writes a platform symbol name in C++ so the icon-table test can find it.
#define SYMBOL(name) QStringLiteral(name)

// The one table from the platform symbol names screens use ("info.circle") to the SVGs shipped
// in resources/icons. An unknown name gets a fallback glyph and is logged once.
class IconTable {
public:
    static IconTable &shared();

    bool contains(const QString &symbol) const { return m_files.contains(symbol); }
    // The resource path of the symbol's SVG, or of the fallback glyph.
    QString resourcePath(const QString &symbol);
    // The SVG text with its "currentColor" strokes and fills set to `color` (#rrggbb or #aarrggbb).
    QByteArray tintedSvg(const QString &symbol, const QString &color);
    QStringList symbols() const { return m_files.keys(); }

    static QString fallbackSymbol() { return QStringLiteral("questionmark.square.dashed"); }

private:
    IconTable();
    QHash<QString, QString> m_files;
    QHash<QString, QByteArray> m_svgCache;
    QSet<QString> m_reportedUnknown;
};

} // namespace halvern
