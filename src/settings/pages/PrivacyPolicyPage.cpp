/*
 * Turns a resource root plus a language or a path into a page whose HTML carries its style sheets,
 * and decides what a link on such a page does. choose() finds the file and hands it to load(),
 * which reads it and picks the inlining rule by the folder the file lies in. linkAction() changes
 * nothing and returns a decision; the path it gives for Load is meant for load(). Paths are
 * cleaned before they are compared or tested for containment, and both steps depend on that.
 */
#include "settings/pages/PrivacyPolicyPage.h"

#include "chat/markdown/MarkdownText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace halvern::PrivacyPolicy {

namespace {

const QString kFolder = QStringLiteral("PrivacyPolicy");
const QString kLinkElement = QStringLiteral("<link rel=\"stylesheet\" href=\"css/style.css\">");
// Pages and style sheets are small; anything larger is not one of ours.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString joined(const QString &folder, const QString &name)
{
    // Cleaning resolves ".." in the text of the path: ":/PrivacyPolicy" with "../a.html" becomes
    // ":/a.html", so a later isInside() sees where the path really leads.
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

bool isFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The file as UTF-8 text; nothing when it cannot be read or is not UTF-8.
std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    // One byte more than the limit is requested, so a file longer than size() reported is still
    // noticed instead of being cut off silently.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works lazily: assigning to a QString runs it, and hasError() tells something
    // only after that.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Whether `path` lies inside `folder` (both cleaned; compiled resources have no links to follow).
bool isInside(const QString &path, const QString &folder)
{
    auto canonical = [](const QString &p) {
        // On disk, symbolic links are resolved so that both paths are compared by their real
        // place. canonicalFilePath() is empty for a file that does not exist, and the cleaned path
        // then stands in.
        const QString resolved = p.startsWith(QLatin1Char(':')) ? QString() : QFileInfo(p).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(p) : resolved;
    };
    const QString inner = canonical(path);
    const QString outer = canonical(folder);
    // The closing slash keeps a sibling with a longer name out: ":/PrivacyPolicyOld/a.html" does
    // not start with ":/PrivacyPolicy/". It also means that a folder does not count as inside
    // itself.
    return inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

// A first-choice page's style sheet links resolve inside the policy folder, as a browser would
// resolve them; the rich-text view does not load linked sheets itself, so they are inlined here.
QString inlineLinkedSheets(const QString &html, const QString &pageFolder, const QString &policyFolder)
{
    static const QRegularExpression linkTag(QStringLiteral("<link\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression relSheet(QStringLiteral("\\brel\\s*=\\s*[\"']?stylesheet\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Group 1 holds a double-quoted value and group 2 a single-quoted one; an unquoted href does
    // not match and its tag stays as it is.
    static const QRegularExpression hrefValue(QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString out;
    // `last` is an offset into the original html, not into `out`, so the length of an inserted
    // sheet does not shift the later matches.
    qsizetype last = 0;
    auto it = linkTag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch tag = it.next();
        const QString element = tag.captured();
        const QRegularExpressionMatch href = hrefValue.match(element);
        QString replacement = element;
        if (relSheet.match(element).hasMatch() && href.hasMatch()) {
            // A group that took no part in the match is null, while an empty href="" is empty but
            // not null; isNull() thus picks the quoting that was used.
            const QString target = href.captured(1).isNull() ? href.captured(2) : href.captured(1);
            const QUrl url(target);
            // isRelative() means just that there is no scheme, so "/a.css" and "//host/a.css"
            // would pass it; the slash test keeps both out.
            if (url.isRelative() && !target.startsWith(QLatin1Char('/'))) {
                // path() drops query and fragment: "css/style.css?v=2" reads "css/style.css". A
                // target such as "../a.css" that leaves the policy folder fails the next test, and
                // its tag stays unchanged.
                const QString path = joined(pageFolder, url.path());
                if (isInside(path, policyFolder)) {
                    if (const auto css = readText(path))
                        replacement = QStringLiteral("<style>") + *css + QStringLiteral("</style>");
                }
            }
        }
        out += QStringView(html).mid(last, tag.capturedStart() - last);
        out += replacement;
        last = tag.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

// The style sheet a second-choice page gets: "style.css" at the top level, else in "css".
std::optional<QString> topLevelStyleSheet(const QString &resourceRoot)
{
    for (const QString &name : {QStringLiteral("style.css"), QStringLiteral("css/style.css")}) {
        const QString path = joined(resourceRoot, name);
        // The first name that exists decides: if "style.css" is there but cannot be read,
        // "css/style.css" is not tried.
        if (isFile(path))
            return readText(path);
    }
    return std::nullopt;
}

} // namespace

QString baseName(const QString &languageCode)
{
    return languageCode.startsWith(QLatin1String("zh")) ? QStringLiteral("privacy_zh_CN")
                                                        : QStringLiteral("privacy_en_US");
}

QUrl Page::baseUrl() const
{
    // The slash marks the last segment as a folder. Without it, resolving "css/a.png" against
    // "/PrivacyPolicy" would give "/css/a.png" instead of "/PrivacyPolicy/css/a.png".
    return folder.isEmpty() ? QUrl() : urlForPath(folder + QLatin1Char('/'));
}

QUrl urlForPath(const QString &path)
{
    if (path.startsWith(QLatin1Char(':'))) {
        QUrl url;
        url.setScheme(QStringLiteral("qrc"));
        // Drops the leading colon, so ":/PrivacyPolicy/" becomes the path "/PrivacyPolicy/" under
        // the qrc scheme; linkAction() puts the colon back.
        url.setPath(path.mid(1));
        return url;
    }
    return QUrl::fromLocalFile(path);
}

QString inlineStyleSheet(const QString &html, const QString &css)
{
    QString out = html;
    return out.replace(kLinkElement, QStringLiteral("<style>") + css + QStringLiteral("</style>"));
}

Page load(const QString &resourceRoot, const QString &filePath)
{
    Page page;
    // Stored cleaned because linkAction() compares it with == to recognise a link to the current
    // page.
    page.filePath = QDir::cleanPath(filePath);
    page.folder = QFileInfo(page.filePath).path();
    // An unreadable file gives empty HTML, but filePath stays set, so isBlank() is false for such
    // a page.
    const QString text = readText(page.filePath).value_or(QString());
    const QString policyFolder = joined(resourceRoot, kFolder);
    if (isInside(page.filePath, policyFolder)) {
        page.html = inlineLinkedSheets(text, page.folder, policyFolder);
    } else {
        const std::optional<QString> css = topLevelStyleSheet(resourceRoot);
        page.html = css ? inlineStyleSheet(text, *css) : text;
    }
    return page;
}

Page choose(const QString &resourceRoot, const QString &languageCode)
{
    const QString file = baseName(languageCode) + QStringLiteral(".html");
    if (!resourceRoot.isEmpty()) {
        // With root ":" and code "en" this tries ":/PrivacyPolicy/privacy_en_US.html" and then,
        // below, ":/privacy_en_US.html".
        const QString first = joined(joined(resourceRoot, kFolder), file);
        if (isFile(first))
            return load(resourceRoot, first);
    }
    const QString second = joined(resourceRoot, file);
    // An empty root must stop here, as joining it with the file name would give the absolute path
    // "/privacy_en_US.html".
    if (resourceRoot.isEmpty() || !isFile(second))
        return {};
    return load(resourceRoot, second);
}

LinkAction linkAction(const QString &href, const Page &current, const QString &resourceRoot)
{
    const QUrl url(href);
    if (!url.isValid() || href.isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (MarkdownText::isOpenableLink(url))
        return {LinkAction::Open, {}, {}, url};
    QString path;
    if (scheme.isEmpty()) {
        // "#contact" has neither scheme nor path and scrolls to "contact" on the current page.
        if (url.path().isEmpty())
            return {LinkAction::Scroll, url.fragment(), {}, {}};
        // A blank page has no folder to resolve against, and a path from the root is not accepted
        // without a scheme.
        if (current.isBlank() || url.path().startsWith(QLatin1Char('/')))
            return {};
        // From the folder ":/PrivacyPolicy", "terms.html#use" becomes ":/PrivacyPolicy/terms.html"
        // and, if that file exists, a Load with the anchor "use".
        path = joined(current.folder, url.path());
    } else if (scheme == QLatin1String("file")) {
        path = QDir::cleanPath(url.toLocalFile());
    } else if (scheme == QLatin1String("qrc")) {
        // This and the file branch undo urlForPath(), so a link already resolved against the
        // page's baseUrl() maps back to the same path as the relative one.
        path = QDir::cleanPath(QLatin1Char(':') + url.path());
    } else {
        return {}; // javascript:, data:, ftp: and the like never leave or change the page
    }
    // Tested before Load so that a page linking to itself by name scrolls instead of being read
    // again.
    if (!current.isBlank() && path == current.filePath)
        return {LinkAction::Scroll, url.fragment(), {}, {}};
    // The limit is the whole resource root, not just the policy folder, so pages of either layout
    // can link to each other.
    const bool ours = !resourceRoot.isEmpty() && isInside(path, resourceRoot) && isFile(path)
        && path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
    if (!ours)
        return {};
    return {LinkAction::Load, url.fragment(), path, {}};
}

} // namespace halvern::PrivacyPolicy
