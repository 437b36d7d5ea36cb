/*
 * Keeps the font page in step with the preference store. Setters write to the store and then call
 * readDefaults, which also runs when the store reports a change to either key, so the fields and
 * the checked row are updated in one place. Searching touches only the rows and leaves the stored
 * choice alone.
 */
#include "settings/pages/FontSettingsModel.h"

#include "chat/ChatTypography.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/pages/FontFamilies.h"
#include "ui/MonospaceFont.h"

#include <QFontDatabase>

#include <cmath>

namespace halvern {

FontSettingsModel::FontSettingsModel(QObject *parent)
    : FontSettingsModel(UserDefaults::standard(), installedFontFamilies(), parent)
{
}

FontSettingsModel::FontSettingsModel(UserDefaults &defaults, const FontFamilyIndex &families, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_index(families)
{
    // The keys are also written elsewhere (another settings window, the general pane): follow them.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(familyKey) || key == QLatin1String(sizeKey))
            readDefaults();
    });
    m_rows.setFamilies(m_index.families());
    readDefaults();
}

void FontSettingsModel::readDefaults()
{
    const QString family = m_defaults.stringOr(QLatin1String(familyKey), QString());
    double size = m_defaults.numberOr(QLatin1String(sizeKey), ChatTypography::kDefaultBodySize);
    // NaN differs from everything, itself included, so letting it through would make sizeMoved
    // true on every read.
    if (!std::isfinite(size))
        size = ChatTypography::kDefaultBodySize;
    const bool familyMoved = family != m_family;
    const bool sizeMoved = size != m_size;
    m_family = family;
    m_size = size;
    // Both fields and the check mark are set before any signal goes out, so a slot never sees a
    // new family with an old size.
    m_rows.setChecked(m_family);
    if (familyMoved)
        emit familyChanged();
    if (sizeMoved)
        emit sizeChanged();
    if (familyMoved || sizeMoved)
        emit previewChanged();
}

void FontSettingsModel::setFamily(const QString &family)
{
    m_defaults.setString(QLatin1String(familyKey), family);
    // If the store's signal has already led to a read, this one finds nothing moved and emits
    // nothing.
    readDefaults();
}

void FontSettingsModel::setSize(double size)
{
    if (!std::isfinite(size))
        return;
    m_defaults.setDouble(QLatin1String(sizeKey), size);
    readDefaults();
}

double FontSettingsModel::effectiveSize() const
{
    return ChatTypography::clampedBodySize(m_size);
}

QString FontSettingsModel::sizeLabel() const
{
    return QString::number(qint64(std::trunc(m_size))) + QStringLiteral(" pt");
}

double FontSettingsModel::lineSpacingFor(double size)
{
    // Doubling before rounding gives half-point steps: 14 × 0.53 = 7.42, doubled 14.84, rounded
    // 15, halved 7.5.
    return std::round(size * 0.53 * 2) / 2;
}

QFont FontSettingsModel::previewFont() const
{
    return ChatTypography{m_family, effectiveSize()}.font(effectiveSize(), QFont::Normal);
}

QFont FontSettingsModel::codeFont() const
{
    QFont font(monospaceFamily());
    // Code is set two pixels below the body size, so 14 gives 12.
    font.setPixelSize(std::max(1, int(std::lround(effectiveSize() - 2))));
    return font;
}

bool FontSettingsModel::showsReset() const
{
    return !m_family.isEmpty() || effectiveSize() != ChatTypography::kDefaultBodySize;
}

void FontSettingsModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // Adding a trailing space changes the query but not the filtered list, and the rows then stay
    // untouched.
    m_rows.setFamilies(m_index.filtered(m_query));
    emit queryChanged();
}

void FontSettingsModel::chooseRow(int row)
{
    if (row < 0 || row >= m_rows.count())
        return;
    setFamily(m_rows.familyAt(row));
}

void FontSettingsModel::reset()
{
    setFamily(QString());
    setSize(ChatTypography::kDefaultBodySize);
}

} // namespace halvern
