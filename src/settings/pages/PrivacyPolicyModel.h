#pragma once

#include "settings/pages/PrivacyPolicyPage.h"

#include <QObject>
#include <QQuickTextDocument>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace halvern {

// The privacy policy page: the policy in the display language, chosen once when the page is
// made, and what its links do. The web address of the public policy is given by the caller;
// without one the page has no toolbar link.
class PrivacyPolicyModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString html READ html NOTIFY pageChanged)
    Q_PROPERTY(QUrl baseUrl READ baseUrl NOTIFY pageChanged)
    Q_PROPERTY(QUrl webURL READ webURL WRITE setWebURL NOTIFY webURLChanged)
    Q_PROPERTY(bool hasWebURL READ hasWebURL NOTIFY webURLChanged)
    Q_PROPERTY(QUrl defaultWebURL READ defaultWebURL CONSTANT)

public:
    // The application's compiled resources, in the display language.
    explicit PrivacyPolicyModel(QObject *parent = nullptr);
    PrivacyPolicyModel(QString resourceRoot, const QString &languageCode, QObject *parent = nullptr);

    QString title() const;
    QString html() const { return m_page.html; }
    QUrl baseUrl() const { return m_page.baseUrl(); }
    const PrivacyPolicy::Page &page() const { return m_page; }
    QUrl webURL() const { return m_webURL; }
    void setWebURL(const QUrl &url);
    bool hasWebURL() const { return !m_webURL.isEmpty(); }
    // The public policy on the service's web host, "legal/privacy.html".
    static QUrl defaultWebURL();

    // Follows a link of the page: opens http, https and mailto on the desktop, loads another page
    // of ours, asks the view to scroll to an anchor (scrollRequested); ignores the rest.
    Q_INVOKABLE void activateLink(const QString &href);
    // Where the anchor of that name starts in the view's document, or -1.
    Q_INVOKABLE int anchorPosition(QQuickTextDocument *document, const QString &name) const;
    // Opens the public policy in the browser.
    Q_INVOKABLE void openWebVersion() const;

    // Replaceable in tests: what hands an address to the desktop.
    using Opener = std::function<bool(const QUrl &)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

signals:
    void titleChanged();
    void pageChanged();
    void webURLChanged();
    void scrollRequested(const QString &anchor);

private:
    QString m_root;
    PrivacyPolicy::Page m_page;
    QUrl m_webURL;
    Opener m_opener;
};

} // namespace halvern
