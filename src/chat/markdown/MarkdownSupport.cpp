/*
 * Turns arguments passed from QML into rich text, fonts, sizes and colours by forwarding to
 * MarkdownText, RichText and SyntaxHighlighter. The object keeps no fields, so whatever the views
 * draw with must be passed in again on each call. Only copyLabel depends on something that changes
 * by itself, the language, and the constructor passes that change on.
 */
#include "chat/markdown/MarkdownSupport.h"

#include "chat/ChatTypography.h"
#include "chat/markdown/MarkdownText.h"
#include "chat/markdown/RichText.h"
#include "chat/markdown/SyntaxHighlighter.h"
#include "platform/i18n/Localization.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace halvern {

MarkdownSupport::MarkdownSupport(QObject *parent) : QObject(parent)
{
    // Without this relay a binding on copyLabel would keep the old language's text, since the
    // property's getter is only read again on languageChanged.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &MarkdownSupport::languageChanged);
}

QString MarkdownSupport::copyLabel() const { return localized(QStringLiteral("chat.action.copy")); }

QString MarkdownSupport::monospaceFamily() const { return RichText::monospaceFamily(); }

QString MarkdownSupport::inlineHtml(const QString &text, const QString &family, qreal bodySize, bool heading,
                                    const QColor &primary, const QColor &link) const
{
    const ChatTypography typography{family, bodySize};
    // The runs are worked out from the same text and typography that the HTML step gets below, so
    // the two must not be given different values.
    const auto runs = MarkdownText::inlineText(text, typography, heading);
    return RichText::inlineHtml(*runs, text, typography, {primary, link}, MarkdownText::lineSpacing(bodySize));
}

QString MarkdownSupport::codeHtml(const QString &code, const QString &language, bool streaming, bool dark)
{
    // A streaming block is shown plain: highlighting every intermediate text would be wasted.
    const auto tokens = streaming ? nullptr : SyntaxHighlighter::highlight(code, language);
    // Null tokens give the plain form. The pointer is only borrowed, and tokens keeps its target
    // alive until the call returns.
    return RichText::codeHtml(tokens.get(), code, dark, kCodeLineSpacing);
}

QString MarkdownSupport::codeLabel(const QString &language) const
{
    return language.isEmpty() ? QStringLiteral("code") : language;
}

// A lightness of exactly 0.5 counts as light.
bool MarkdownSupport::isDark(const QColor &windowColor) const { return windowColor.lightnessF() < 0.5; }

bool MarkdownSupport::openLink(const QString &url) const { return MarkdownText::openLink(QUrl(url)); }

qreal MarkdownSupport::lineSpacing(qreal bodySize) const { return MarkdownText::lineSpacing(bodySize); }

qreal MarkdownSupport::headingSize(int level, qreal bodySize) const { return MarkdownText::headingSize(level, bodySize); }

qreal MarkdownSupport::codeSize(qreal bodySize) const { return MarkdownText::codeSize(bodySize); }

QColor MarkdownSupport::withAlpha(const QColor &color, qreal alpha) const { return MarkdownText::withAlpha(color, alpha); }

QColor MarkdownSupport::secondaryColor(const QColor &textColor) const { return MarkdownText::secondaryColor(textColor); }

QColor MarkdownSupport::linkColor(bool dark) const { return MarkdownText::linkColor(dark); }

QFont MarkdownSupport::font(const QString &family, qreal size, int weight) const
{
    return ChatTypography{family, size}.font(size, QFont::Weight(weight));
}

QFont MarkdownSupport::monospaceFont(qreal size) const
{
    QFont f(RichText::monospaceFamily());
    // Pixel sizes are whole and must be above zero, so 13.5 becomes 14, and 0.2 rounds to 0 and is
    // raised to 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Normal);
    return f;
}

} // namespace halvern
