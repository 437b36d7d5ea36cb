/*
 * Checks which privacy policy page is chosen, how its style sheet is put into the html and what
 * happens to the links in it. Tests write small pages into a temporary folder and pass its root to
 * the Policy functions or the page model; the shipped-page test uses the compiled resources
 * instead. Policy::choose yields a page, Policy::linkAction judges a link against that page and
 * the root, and the model turns the verdict into an opener call, a page change or a scroll signal.
 * User defaults are shared by the whole process, so they are cleared before each test.
 */
#include "TestRegistry.h"

#include "model/account/AccountService.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/pages/PrivacyPolicyModel.h"
#include "settings/pages/PrivacyPolicyPage.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
namespace Policy = halvern::PrivacyPolicy;

namespace {

// The one spelling that is swapped for a style element. Resources::page puts it in the head unless
// a test passes another link, so changing it here changes what nearly all the pages below contain.
const QString kLink = QStringLiteral("<link rel=\"stylesheet\" href=\"css/style.css\">");

// A resource folder of a test's own: files written by relative path.
struct Resources {
    // Deletes the folder when the struct goes out of scope, so paths in a chosen page hold only as
    // long as the Resources object lives.
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    // Creates the parent folders first, since opening a file does not. The return type has to be
    // void because QVERIFY leaves the function with a plain return. The file is closed on leaving,
    // so its bytes are on disk before a page is chosen.
    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Both texts go into one arg() call, which fills the places in a single pass, so a "%1" or
    // "%2" inside the link or body would not be replaced again. UTF-8 keeps the Chinese text
    // intact.
    static QByteArray page(const QString &body, const QString &link = kLink)
    {
        return QStringLiteral("<html><head>%1</head><body>%2</body></html>").arg(link, body).toUtf8();
    }
};

} // namespace

class PrivacyPageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each of its data rows, so the language set
    // by the shipped-page test does not carry over to the next row.
    void init() { UserDefaults::standard().removeAll(); }

    void pageFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("base");
        // Both Chinese codes lead to the one Chinese page; the ten other codes below lead to the
        // English one.
        QTest::newRow("Simplified Chinese") << "zh-Hans" << "privacy_zh_CN";
        QTest::newRow("Traditional Chinese") << "zh-Hant" << "privacy_zh_CN";
        for (const char *code : {"en", "ja", "ko", "fr", "de", "es", "it", "nl", "pt", "ru"})
            QTest::newRow(code) << code << "privacy_en_US";
    }
    void pageFollowsTheLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, base);
        // The mapping is checked by itself and then through choose(). Both pages exist, so the
        // result rests on the language and not on a fallback.
        QCOMPARE(Policy::baseName(code), base);
        Resources r;
        r.write("PrivacyPolicy/privacy_zh_CN.html", Resources::page("中文"));
        r.write("PrivacyPolicy/privacy_en_US.html", Resources::page("English"));
        const Policy::Page page = Policy::choose(r.root(), code);
        QCOMPARE(QFileInfo(page.filePath).completeBaseName(), base);
    }

    // First choice: the folder's page, its style sheet link resolved inside the folder.
    void firstChoiceResolvesItsStyleSheetInTheFolder()
    {
        Resources r;
        r.write("PrivacyPolicy/privacy_en_US.html", Resources::page("<p>Policy</p>"));
        r.write("PrivacyPolicy/css/style.css", "p { color: #123456; }");
        // Decoys for the second choice: this page and sheet would be used if the folder did not
        // come first, and their text and colour differ so that a mix-up shows.
        r.write("privacy_en_US.html", Resources::page("<p>Top level</p>"));
        r.write("style.css", "p { color: #ffffff; }");
        const Policy::Page page = Policy::choose(r.root(), "en");
        QCOMPARE(page.filePath, QDir::cleanPath(r.root() + "/PrivacyPolicy/privacy_en_US.html"));
        QCOMPARE(page.folder, QDir::cleanPath(r.root() + "/PrivacyPolicy"));
        QVERIFY(page.html.contains("<style>p { color: #123456; }</style>"));
        QVERIFY(!page.html.contains("<link"));
        QVERIFY(page.html.contains("<p>Policy</p>"));
        // The slash at the end matters: "css/style.css" then resolves inside PrivacyPolicy.
        // Without it, URL resolution would drop the last segment and look beside the folder.
        QCOMPARE(page.baseUrl(), QUrl::fromLocalFile(r.root() + "/PrivacyPolicy/"));
    }

    // A link that would leave the policy folder is never followed, even to a real file.
    void firstChoiceNeverReadsOutsideItsFolder()
    {
        Resources r;
        r.write("PrivacyPolicy/privacy_en_US.html",
                Resources::page("x", "<link rel=\"stylesheet\" href=\"../secret.css\">"));
        r.write("secret.css", "p { color: red; }");
        const Policy::Page page = Policy::choose(r.root(), "en");
        QVERIFY(!page.html.contains("color: red"));
        // The link text stays in the page as written; it is neither followed nor removed.
        QVERIFY(page.html.contains("../secret.css"));
    }

    // Second choice: the folder lacks the chosen page, so the top-level copy is used with the
    // top-level style sheet, else the one in "css".
    void secondChoiceInlinesTheStyleSheet_data()
    {
        QTest::addColumn<bool>("topLevelSheet");
        QTest::addColumn<bool>("cssFolderSheet");
        // Doubles as the content of the sheet that should win, so the style element shows which
        // file was read. An empty value means the page must come back unchanged.
        QTest::addColumn<QString>("expectedStyle");
        QTest::newRow("top level") << true << false << "top";
        QTest::newRow("css folder") << false << true << "css";
        QTest::newRow("both: top level wins") << true << true << "top";
        QTest::newRow("none: unstyled") << false << false << "";
    }
    void secondChoiceInlinesTheStyleSheet()
    {
        QFETCH(bool, topLevelSheet);
        QFETCH(bool, cssFolderSheet);
        QFETCH(QString, expectedStyle);
        Resources r;
        // The folder exists but holds only the Chinese page. French needs the English one, so the
        // choice has to move to the top level and not settle for what the folder has.
        r.write("PrivacyPolicy/privacy_zh_CN.html", Resources::page("other language only"));
        // The link appears twice, once in the head by default and once in the body, which is where
        // the count of 2 below comes from.
        const QByteArray html = Resources::page("<p>Top</p>" + kLink);
        r.write("privacy_en_US.html", html);
        if (topLevelSheet)
            r.write("style.css", "top");
        if (cssFolderSheet)
            r.write("css/style.css", "css");
        const Policy::Page page = Policy::choose(r.root(), "fr");
        QCOMPARE(page.filePath, QDir::cleanPath(r.root() + "/privacy_en_US.html"));
        if (expectedStyle.isEmpty()) {
            QCOMPARE(page.html, QString::fromUtf8(html));
        } else {
            // Every occurrence is replaced.
            QCOMPARE(page.html.count("<style>" + expectedStyle + "</style>"), 2);
            QVERIFY(!page.html.contains("<link"));
        }
    }

    // Only the exact link element is replaced.
    void otherSpellingsOfTheLinkStayUnstyled_data()
    {
        // The link is matched as plain text and not parsed as HTML. These rows would mean the same
        // to a browser, yet they leave the page as it was.
        QTest::addColumn<QString>("link");
        QTest::newRow("other attribute order") << "<link href=\"css/style.css\" rel=\"stylesheet\">";
        QTest::newRow("closing slash") << "<link rel=\"stylesheet\" href=\"css/style.css\" />";
        QTest::newRow("closing slash, no space") << "<link rel=\"stylesheet\" href=\"css/style.css\"/>";
        QTest::newRow("single quotes") << "<link rel='stylesheet' href='css/style.css'>";
        QTest::newRow("upper case") << "<LINK rel=\"stylesheet\" href=\"css/style.css\">";
    }
    void otherSpellingsOfTheLinkStayUnstyled()
    {
        QFETCH(QString, link);
        Resources r;
        const QByteArray html = Resources::page("<p>Top</p>", link);
        r.write("privacy_en_US.html", html);
        // A usable sheet is present, so an unchanged page can only be due to the spelling of the
        // link.
        r.write("style.css", "p {}");
        QCOMPARE(Policy::choose(r.root(), "en").html, QString::fromUtf8(html));
        QCOMPARE(Policy::inlineStyleSheet(link, "p {}"), link);
        // The counterpart to the line above: the same call with the exact spelling does replace
        // it.
        QCOMPARE(Policy::inlineStyleSheet(kLink, "p {}"), QStringLiteral("<style>p {}</style>"));
        // Guards the constant itself: an added or lost character, such as a space before the
        // closing bracket, would make it 45 or 43.
        QCOMPARE(kLink.size(), 44);
    }

    // Missing and unreadable files never fail: a blank page, an empty page, an unstyled page.
    void badFilesGiveBlankEmptyOrUnstyledPages()
    {
        {
            Resources r;
            // With no page in either place the result is blank, and an empty root gives the same.
            QVERIFY(Policy::choose(r.root(), "en").isBlank());
            QVERIFY(Policy::choose(r.root(), "en").html.isEmpty());
            QVERIFY(Policy::choose(QString(), "en").isBlank());
        }
        {
            Resources r;
            // The bytes FF and FE cannot occur in valid UTF-8, so the text cannot be decoded. The
            // file was found, so the page is not blank, but its html is empty; isBlank() tells the
            // two cases apart.
            r.write("privacy_en_US.html", QByteArray("<p>\xff\xfe broken</p>", 17));
            const Policy::Page page = Policy::choose(r.root(), "en");
            QVERIFY(!page.isBlank());
            QCOMPARE(page.html, QString());
        }
        {
            Resources r;
            const QByteArray html = Resources::page("<p>Top</p>");
            r.write("privacy_en_US.html", html);
            // The top-level sheet is tried first and is not valid UTF-8. That ends the search, so
            // the good sheet in "css" is not used and the page keeps its link.
            r.write("style.css", QByteArray("p { \xff }", 7));
            r.write("css/style.css", "p { color: blue; }"); // only the first sheet found counts
            QCOMPARE(Policy::choose(r.root(), "en").html, QString::fromUtf8(html));
        }
        {
            Resources r;
            // A page in the folder is still used when its sheet is missing; the link simply stays
            // in the html.
            r.write("PrivacyPolicy/privacy_en_US.html", Resources::page("<p>No sheet</p>"));
            const Policy::Page page = Policy::choose(r.root(), "en");
            QVERIFY(page.html.contains(kLink));
            QVERIFY(page.html.contains("<p>No sheet</p>"));
        }
    }

    void linksLeaveOnlyForWebAndMail_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<int>("kind");
        // What this holds depends on the kind: the anchor for Scroll, the file name for Load, the
        // address for Open and nothing for Ignore.
        QTest::addColumn<QString>("detail");
        using A = Policy::LinkAction;
        QTest::newRow("anchor") << "#contact" << int(A::Scroll) << "contact";
        // Naming the page already shown plus an anchor counts as a scroll, not as loading that
        // page again.
        QTest::newRow("anchor on the same page") << "privacy_en_US.html#local" << int(A::Scroll) << "local";
        QTest::newRow("another page of ours") << "privacy_zh_CN.html" << int(A::Load) << "privacy_zh_CN.html";
        QTest::newRow("another page, with anchor") << "privacy_zh_CN.html#keys" << int(A::Load) << "privacy_zh_CN.html";
        QTest::newRow("https") << "https://www.example.com/legal" << int(A::Open) << "https://www.example.com/legal";
        QTest::newRow("http") << "http://example.com" << int(A::Open) << "http://example.com";
        QTest::newRow("mailto") << "mailto:privacy@example.com" << int(A::Open) << "mailto:privacy@example.com";
        // Of the schemes listed here, only https, http and mailto may be opened; this row and the
        // four after it must do nothing.
        QTest::newRow("javascript") << "javascript:alert(1)" << int(A::Ignore) << "";
        QTest::newRow("ftp") << "ftp://example.com/file" << int(A::Ignore) << "";
        QTest::newRow("data") << "data:text/html,<b>x</b>" << int(A::Ignore) << "";
        QTest::newRow("custom scheme") << "halvern://settings" << int(A::Ignore) << "";
        QTest::newRow("local file elsewhere") << "file:///etc/passwd" << int(A::Ignore) << "";
        // Ends in ".html" like a real page, so the ending alone must not be enough; the target
        // also has to stay within bounds.
        QTest::newRow("climbing out") << "../../../etc/hosts.html" << int(A::Ignore) << "";
        QTest::newRow("missing page") << "missing.html" << int(A::Ignore) << "";
        // The test does write this file, so it is ignored for not being a page, whereas
        // "missing.html" above has the right ending but does not exist.
        QTest::newRow("not a page") << "css/style.css" << int(A::Ignore) << "";
        QTest::newRow("empty") << "" << int(A::Ignore) << "";
    }
    void linksLeaveOnlyForWebAndMail()
    {
        QFETCH(QString, href);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        Resources r;
        r.write("PrivacyPolicy/privacy_en_US.html", Resources::page("en"));
        r.write("PrivacyPolicy/privacy_zh_CN.html", Resources::page("zh"));
        r.write("PrivacyPolicy/css/style.css", "p {}");
        const Policy::Page page = Policy::choose(r.root(), "en");
        const Policy::LinkAction action = Policy::linkAction(href, page, r.root());
        QCOMPARE(int(action.kind), kind);
        // QCOMPARE returns on a mismatch, so this is reached only with the expected kind, and each
        // case reads just the field that belongs to it.
        switch (action.kind) {
        case Policy::LinkAction::Scroll: QCOMPARE(action.anchor, detail); break;
        case Policy::LinkAction::Load: QCOMPARE(QFileInfo(action.filePath).fileName(), detail); break;
        case Policy::LinkAction::Open: QCOMPARE(action.url, QUrl(detail)); break;
        case Policy::LinkAction::Ignore: break;
        }
    }

    // The page's link handling: the browser gets web and mail addresses only; our other pages
    // load in place with their style; anchors ask the view to scroll.
    void modelFollowsLinks()
    {
        Resources r;
        r.write("PrivacyPolicy/privacy_en_US.html", Resources::page("<p>English</p>"));
        r.write("PrivacyPolicy/privacy_zh_CN.html", Resources::page("<p>中文</p>"));
        r.write("PrivacyPolicy/css/style.css", "p { margin: 0; }");
        PrivacyPolicyModel model(r.root(), "en");
        QList<QUrl> opened;
        // Takes the place of the browser and records the addresses handed to it, so nothing is
        // really opened.
        model.setOpener([&](const QUrl &url) {
            opened << url;
            return true;
        });
        QSignalSpy scrolls(&model, &PrivacyPolicyModel::scrollRequested);
        QSignalSpy pages(&model, &PrivacyPolicyModel::pageChanged);
        QVERIFY(model.html().contains("<p>English</p>"));

        // An ignored link leaves no trace: no address is opened and no page change is signalled.
        model.activateLink("javascript:alert(1)");
        model.activateLink("file:///etc/passwd");
        QVERIFY(opened.isEmpty());
        QCOMPARE(pages.count(), 0);

        model.activateLink("mailto:privacy@example.com");
        QCOMPARE(opened, QList<QUrl>{QUrl("mailto:privacy@example.com")});
        // Opening an address outside leaves the shown page as it was.
        QVERIFY(model.html().contains("<p>English</p>"));

        model.activateLink("#contact");
        QCOMPARE(scrolls.count(), 1);
        // The outer first() is the first signal caught and the inner one its first argument, the
        // anchor without its "#".
        QCOMPARE(scrolls.first().first().toString(), QStringLiteral("contact"));

        model.activateLink("privacy_zh_CN.html");
        QCOMPARE(pages.count(), 1);
        QVERIFY(model.html().contains("<p>中文</p>"));
        QVERIFY(model.html().contains("<style>p { margin: 0; }</style>"));
        // Still the one mail address from before, so loading our other page did not go through the
        // opener.
        QCOMPARE(opened.size(), 1);
    }

    void toolbarLinkOnlyWithAnAddress()
    {
        // Left empty on purpose: the web address does not depend on a local page being found.
        Resources r;
        PrivacyPolicyModel model(r.root(), "en");
        QList<QUrl> opened;
        model.setOpener([&](const QUrl &url) {
            opened << url;
            return true;
        });
        QVERIFY(!model.hasWebURL());
        // Without an address this call does nothing, so the opener must not run.
        model.openWebVersion();
        QVERIFY(opened.isEmpty());
        model.setWebURL(PrivacyPolicyModel::defaultWebURL());
        QVERIFY(model.hasWebURL());
        model.openWebVersion();
        // The address is resolved against the service base by URL rules, so the base's ending
        // counts: a base path of "/v1/" would give "/v1/legal/privacy.html", while "/v1" would
        // give "/legal/privacy.html".
        QCOMPARE(opened, QList<QUrl>{AccountService::serviceBaseURL().resolved(QUrl("legal/privacy.html"))});
        QVERIFY(opened.first().toString().endsWith("/legal/privacy.html"));
        QCOMPARE(opened.first().scheme(), QStringLiteral("https"));
    }

    // The shipped pages: chosen from the compiled folder in the display language, styled.
    void shippedPagesAreStyledInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        // Text found in only one of the two pages, so it tells which one was loaded. Traditional
        // Chinese expects the Simplified page and Japanese the English one, as in the language
        // table above.
        QTest::addColumn<QString>("marker");
        QTest::newRow("English") << "en" << "HalvernAI Privacy Policy";
        QTest::newRow("Traditional Chinese") << "zh-Hant" << "HalvernAI 隐私政策";
        QTest::newRow("Japanese") << "ja" << "HalvernAI Privacy Policy";
    }
    void shippedPagesAreStyledInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, marker);
        // Has to be set before the model is built, because the constructor below is given no
        // language and takes it from this setting.
        UserDefaults::standard().setString("app_language", language);
        PrivacyPolicyModel model;
        QCOMPARE(model.page().folder, QStringLiteral(":/PrivacyPolicy"));
        QVERIFY(model.html().contains(marker));
        QVERIFY(model.html().contains("<style>"));
        // Holds only while the shipped pages spell their style sheet link exactly as kLink does;
        // another spelling would stay in the html and fail here.
        QVERIFY(!model.html().contains("<link"));
        // The same folder in two notations: file access uses the ":/" prefix, while a URL needs
        // the "qrc" scheme.
        QCOMPARE(model.baseUrl(), QUrl("qrc:/PrivacyPolicy/"));
        // The two pages link each other, and the other page loads in place.
        model.activateLink(language == "en" || language == "ja" ? "privacy_zh_CN.html" : "privacy_en_US.html");
        // Each start leads to the opposite page: "zh-Hant" begins on the Chinese one and must end
        // on the English title, "en" and "ja" the other way round.
        QVERIFY(model.html().contains(language.startsWith("zh") ? "HalvernAI Privacy Policy" : "HalvernAI 隐私政策"));
    }
};

HALVERN_TEST(PrivacyPageTest)
#include "PrivacyPageTest.moc"
