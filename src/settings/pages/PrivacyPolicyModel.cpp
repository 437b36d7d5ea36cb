/*
 * Keeps the policy page on display and carries out what its links ask for. The page is picked by
 * language at construction; after that activateLink() gets a decision from
 * PrivacyPolicy::linkAction() and opens an address, asks for a scroll or swaps m_page. Addresses
 * leave through m_opener, and a view can turn a requested anchor into a text position with
 * anchorPosition().
 */
#include "settings/pages/PrivacyPolicyModel.h"

#include "chat/markdown/MarkdownText.h"
#include "model/account/AccountService.h"
#include "platform/i18n/Localization.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

namespace halvern {

PrivacyPolicyModel::PrivacyPolicyModel(QObject *parent)
    : PrivacyPolicyModel(QStringLiteral(":"), currentLanguageCode(), parent)
{
}

PrivacyPolicyModel::PrivacyPolicyModel(QString resourceRoot, const QString &languageCode, QObject *parent)
    : QObject(parent), m_root(std::move(resourceRoot)), m_opener(&MarkdownText::openLink)
{
    // Chosen once: a language change while the page is open shows on its next opening.
    m_page = PrivacyPolicy::choose(m_root, languageCode);
    // The title is looked up at each read, so it follows a language change at once while the page
    // text stays.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, &PrivacyPolicyModel::titleChanged);
}

QString PrivacyPolicyModel::title() const
{
    return localized(QStringLiteral("settings.privacy"));
}

void PrivacyPolicyModel::setWebURL(const QUrl &url)
{
    if (url == m_webURL)
        return;
    m_webURL = url;
    emit webURLChanged();
}

QUrl PrivacyPolicyModel::defaultWebURL()
{
    // resolved() replaces whatever follows the last slash of the base: a base path "/v1" gives
    // "/legal/privacy.html", while "/v1/" gives "/v1/legal/privacy.html".
    return AccountService::serviceBaseURL().resolved(QUrl(QStringLiteral("legal/privacy.html")));
}

void PrivacyPolicyModel::activateLink(const QString &href)
{
    const PrivacyPolicy::LinkAction action = PrivacyPolicy::linkAction(href, m_page, m_root);
    switch (action.kind) {
    case PrivacyPolicy::LinkAction::Ignore: return;
    case PrivacyPolicy::LinkAction::Open:
        if (m_opener)
            m_opener(action.url);
        return;
    case PrivacyPolicy::LinkAction::Scroll:
        if (!action.anchor.isEmpty())
            emit scrollRequested(action.anchor);
        return;
    case PrivacyPolicy::LinkAction::Load:
        m_page = PrivacyPolicy::load(m_root, action.filePath);
        // The order matters: bindings on html take the new page first, so the anchor is then
        // looked up in the new text. Unlike for Scroll, the request is sent even with an empty
        // anchor.
        emit pageChanged();
        emit scrollRequested(action.anchor);
        return;
    }
}

int PrivacyPolicyModel::anchorPosition(QQuickTextDocument *document, const QString &name) const
{
    if (!document || !document->textDocument() || name.isEmpty())
        return -1;
    const QTextDocument *doc = document->textDocument();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Rich text stores an anchor's name in the character format of a fragment, so
            // fragments are searched in document order and the first match wins. The result is a
            // character position in the document, not a pixel offset.
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().anchorNames().contains(name))
                return fragment.position();
        }
    }
    return -1;
}

void PrivacyPolicyModel::openWebVersion() const
{
    if (hasWebURL() && m_opener)
        m_opener(m_webURL);
}

} // namespace halvern
