#pragma once

#include "settings/pages/FontFamilyRows.h"

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class FontFamilyIndex;
class UserDefaults;

// The chat font page: the stored family and size ("chat.fontFamily", "chat.fontSize", written
// on every change), the preview they give, and the family list filtered by the search text.
class FontSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY familyChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(double effectiveSize READ effectiveSize NOTIFY sizeChanged)
    Q_PROPERTY(QString sizeLabel READ sizeLabel NOTIFY sizeChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing NOTIFY sizeChanged)
    Q_PROPERTY(QFont previewFont READ previewFont NOTIFY previewChanged)
    Q_PROPERTY(QFont codeFont READ codeFont NOTIFY sizeChanged)
    Q_PROPERTY(bool showsReset READ showsReset NOTIFY previewChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(halvern::FontFamilyRows *rows READ rows CONSTANT)

public:
    static constexpr const char *familyKey = "chat.fontFamily";
    static constexpr const char *sizeKey = "chat.fontSize";
    static constexpr const char *codeSample = "let answer = 42  // code";

    // The installed families and the process-wide preferences.
    explicit FontSettingsModel(QObject *parent = nullptr);
    FontSettingsModel(UserDefaults &defaults, const FontFamilyIndex &families, QObject *parent = nullptr);

    QString family() const { return m_family; }
    void setFamily(const QString &family);
    // The size as stored (a size that is not a number reads as 14).
    double size() const { return m_size; }
    void setSize(double size);
    // The stored size clamped to 12…20, as the chat applies it.
    double effectiveSize() const;
    // The integer part of the stored size and " pt".
    QString sizeLabel() const;
    double lineSpacing() const { return lineSpacingFor(effectiveSize()); }
    QFont previewFont() const;
    QFont codeFont() const;
    bool showsReset() const;
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    FontFamilyRows *rows() { return &m_rows; }

    // The chat's line spacing: size × 0.53 to the nearest half point, halves away from zero.
    static double lineSpacingFor(double size);

    // Stores the family of a row ("" for the system row).
    Q_INVOKABLE void chooseRow(int row);
    // System font at 14; the search text stays.
    Q_INVOKABLE void reset();

signals:
    void familyChanged();
    void sizeChanged();
    void previewChanged();
    void queryChanged();

private:
    void readDefaults();

    UserDefaults &m_defaults;
    const FontFamilyIndex &m_index;
    FontFamilyRows m_rows;
    QString m_family;
    double m_size = 14;
    QString m_query;
};

} // namespace halvern
