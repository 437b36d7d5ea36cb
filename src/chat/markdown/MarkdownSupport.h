#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// What the Markdown views ask of C++: rich text for inline text and code, sizes, the
// appearance and the link filter.
class MarkdownSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Markdown)
    QML_SINGLETON
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY languageChanged)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
public:
    explicit MarkdownSupport(QObject *parent = nullptr);

    QString copyLabel() const;
    QString monospaceFamily() const;

    Q_INVOKABLE QString inlineHtml(const QString &text, const QString &family, qreal bodySize, bool heading,
                                   const QColor &primary, const QColor &link) const;
    // Highlighted code, or plain code while the text streams or when the language is not known.
    static QString codeHtml(const QString &code, const QString &language, bool streaming, bool dark);
    Q_INVOKABLE QString codeLabel(const QString &language) const;
    Q_INVOKABLE bool isDark(const QColor &windowColor) const;
    Q_INVOKABLE bool openLink(const QString &url) const;
    Q_INVOKABLE qreal lineSpacing(qreal bodySize) const;
    Q_INVOKABLE qreal headingSize(int level, qreal bodySize) const;
    Q_INVOKABLE qreal codeSize(qreal bodySize) const;
    Q_INVOKABLE QColor withAlpha(const QColor &color, qreal alpha) const;
    // The secondary text style: the text colour, fainter.
    Q_INVOKABLE QColor secondaryColor(const QColor &textColor) const;
    Q_INVOKABLE QColor linkColor(bool dark) const;
    // The chat font (empty family: the system font) at `size` and `weight`.
    Q_INVOKABLE QFont font(const QString &family, qreal size, int weight) const;
    Q_INVOKABLE QFont monospaceFont(qreal size) const;

    static constexpr double kCodeLineSpacing = 4;

signals:
    void languageChanged();
};

} // namespace halvern
