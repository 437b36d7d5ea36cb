/*
 * Runs the web fetch tool end to end against a local HTTP server, with name look-ups scripted so
 * that no outside network is needed. The fetch helper builds a tool from a loopback-tolerant
 * address policy and the scripted resolver, runs it and waits for the result; errorOf turns each
 * expected kind of failure into a string that can be compared. Setup must run before a URL is
 * built, because the server supplies the port. Server, resolver and the network setting are reset
 * around each test, but look-up scripts and counts carry on between fetches inside one test.
 */
#include "TestRegistry.h"

#include "Await.h"
#include "FakeHttpServer.h"
#include "agent/web/WebFetchTool.h"
#include "platform/async/CancelToken.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/NetworkError.h"

#include <QTimer>
#include <QTest>

#include <map>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

namespace {

// Lets the fetch reach the loopback stand-in; every other address is judged as in the
// application. Only the tests have this policy.
class LoopbackAllowingPolicy : public WebAddressPolicy {
public:
    bool isRefused(const QHostAddress &address) const override
    {
        const bool loopbackV4 = address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() >> 24) == 127;
        return !loopbackV4 && WebAddressPolicy::isRefused(address);
    }
};

// Names of the tests' own: each answers its scripted lists in turn (the last one for ever).
class ScriptedResolver : public WebHostResolver {
public:
    QCoro::Task<QList<QHostAddress>> resolve(QString host) override
    {
        // Counted before the script is consulted, so look-ups of unscripted names show up too.
        ++calls[host];
        // Indexing creates an empty script for an unknown name, which then resolves to an empty
        // list instead of throwing.
        auto &answers = scripts[host];
        QList<QHostAddress> result;
        if (!answers.empty()) {
            result = answers.front();
            // The last list is kept for good. With lists A and B, the first call gives A and each
            // later one gives B.
            if (answers.size() > 1)
                answers.erase(answers.begin());
        }
        co_return result;
    }
    void set(const QString &host, std::vector<QList<QHostAddress>> answers) { scripts[host] = std::move(answers); }

    std::map<QString, std::vector<QList<QHostAddress>>> scripts;
    // Reading a count with [] inserts a zero entry, so tests that expect no look-up at all check
    // that the map is empty.
    std::map<QString, int> calls;
};

const QHostAddress loopback(QStringLiteral("127.0.0.1"));

// The "network:" prefix keeps transport failures apart from the tool's own messages. Exceptions of
// other types pass through to the caller.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const AgentToolError &error) {
        return error.message;
    } catch (const NetworkError &error) {
        return QStringLiteral("network:") + NetworkError::kindName(error.kind());
    } catch (const Cancelled &) {
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("no failure");
}

} // namespace

class WebFetchToolTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpServer> server;
    std::shared_ptr<ScriptedResolver> resolver;

    // The path is substituted last, so percent signs in it are not taken for placeholders.
    QString at(const QString &host, const QString &path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(server->port()).arg(path);
    }

    // Each call has a new tool but the same resolver, so a second fetch in one test takes up the
    // look-up script where the first left it.
    QString fetch(const QString &url, const QString &format = {}, CancelToken token = {})
    {
        WebFetchTool tool(WebFetchNetwork { std::make_shared<LoopbackAllowingPolicy>(), resolver });
        AgentToolArguments arguments = { { "url", url.toStdString() } };
        // The key is left out when no format is given, so the tool's own default is exercised and
        // not its handling of an empty string.
        if (!format.isEmpty())
            arguments["format"] = format.toStdString();
        return await(tool.run(arguments, AgentToolContext(), token), 60000);
    }

private slots:
    void init()
    {
        server = std::make_unique<FakeHttpServer>();
        resolver = std::make_shared<ScriptedResolver>();
        resolver->set("site.example", { { loopback } });
        // The setting outlives a single test, so it is removed both before and after each one.
        // Otherwise the switched-off state left by networkSwitch would reach the tests that
        // follow.
        UserDefaults::standard().remove(QStringLiteral("network_access"));
    }
    void cleanup()
    {
        server.reset();
        UserDefaults::standard().remove(QStringLiteral("network_access"));
    }

    void describesItself()
    {
        WebFetchTool tool;
        QCOMPARE(tool.definition().name, QString("webfetch"));
        QVERIFY(nlohmann::json::accept(tool.definition().parametersJSON.toStdString()));
        QCOMPARE(tool.accessClass(), AgentToolAccess::network);
        QCOMPARE(tool.summary({ { "url", "https://a.example/x" } }), std::optional<QString>("https://a.example/x"));
        QVERIFY(!tool.summary({ { "url", 3 } }));
        // The key is the lower-cased host alone; scheme, path and query are dropped, so addresses
        // on one host share a key. Without a usable host the key is an empty string.
        QCOMPARE(tool.ruleKey({ { "url", "HTTPS://Docs.Example.COM/x?y" } }), QString("docs.example.com"));
        QCOMPARE(tool.ruleKey({ { "url", "not a url" } }), QString());
        QCOMPARE(tool.ruleKey(AgentToolArguments::object()), QString());
        QVERIFY(!tool.isDangerousCall({ { "url", "https://a.example/x" } }));
        QVERIFY(!tool.alwaysAsks());
    }

    // The request goes to the address checked once, named as the page's own host.
    void fetchesThePageByItsCheckedAddress()
    {
        server->on("GET", "/page", FakeReply::text("<html><h1>Title</h1><p>Body &amp; soul</p></html>", 200,
                                                   "text/html; charset=utf-8"));
        // Asked again, the name would now point elsewhere; the connection never asks again.
        resolver->set("site.example", { { loopback }, { QHostAddress(QStringLiteral("10.0.0.5")) } });
        QCOMPARE(fetch(at("site.example", "/page")), QString("## Title\nBody & soul"));
        QCOMPARE(resolver->calls["site.example"], 1);
        const auto request = server->lastRequest();
        QVERIFY(request);
        QCOMPARE(request->header("Host").value_or(""), "site.example:" + std::to_string(server->port()));
        QCOMPARE(request->header("Accept").value_or(""), std::string(WebFetchTool::acceptHeader.constData()));
        QCOMPARE(request->header("User-Agent").value_or(""), std::string(WebFetchTool::userAgent.constData()));
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("result");
        QTest::newRow("404") << 404 << "text/html" << QByteArray("<p>gone</p>") << "" << "Request failed with HTTP 404.";
        QTest::newRow("500 plain") << 500 << "text/plain" << QByteArray("x") << "" << "Request failed with HTTP 500.";
        QTest::newRow("image") << 200 << "IMAGE/PNG" << QByteArray("\x89PNG") << "" << "Unsupported content type: image/png.";
        QTest::newRow("no content type") << 200 << "" << QByteArray("just text") << "" << "just text";
        // The tag inside the JSON string must survive, so HTML conversion may not be applied to
        // this type.
        QTest::newRow("json as is") << 200 << "application/json" << QByteArray("{\"a\":\"<b>\"}") << "" << "{\"a\":\"<b>\"}";
        QTest::newRow("only scripts") << 200 << "text/html" << QByteArray("<script>x()</script><style>p{}</style><b></b>") << ""
                                      << "(The page has no readable text.)";
        // The format word is matched without regard to case, and in raw form entities such as
        // &amp; stay encoded.
        QTest::newRow("raw html") << 200 << "text/html" << QByteArray("<p>a &amp; b</p>") << "HTML" << "<p>a &amp; b</p>";
        QTest::newRow("unknown format is text") << 200 << "text/html" << QByteArray("<p>a &amp; b</p>") << "md" << "a & b";
        QTest::newRow("declared latin1") << 200 << "text/plain; charset=iso-8859-1" << QByteArray("caf\xe9") << "" << "caf\u00e9";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, format);
        QFETCH(QString, result);
        server->on("GET", "/r", FakeReply::text(body.toStdString(), status, contentType.toStdString()));
        QString text;
        const QString failure = errorOf([&] { text = fetch(at("site.example", "/r"), format); });
        // One result column serves both outcomes: the page text when nothing was thrown, otherwise
        // the failure message.
        QCOMPARE(failure == "no failure" ? text : failure, result);
    }

    void rawHtmlIsCapped()
    {
        const std::string page = "<html>" + std::string(60000, 'a') + "</html>";
        server->on("GET", "/big", FakeReply::text(page, 200, "text/html"));
        const QString text = fetch(at("site.example", "/big"), "html");
        // The page has 6 + 60000 + 7 = 60013 characters. The cap counts markup too, so "<html>"
        // and 49994 letters remain before the marker.
        QCOMPARE(text, QString::fromStdString(page).left(50000) + "\n\u2026[truncated]");
    }

    void bodyLimit_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("extra");
        QTest::newRow("exactly the limit, announced") << true << 0;
        QTest::newRow("one byte more, announced") << true << 1;
        QTest::newRow("exactly the limit, chunked") << false << 0;
        QTest::newRow("one byte more, chunked") << false << 1;
    }
    void bodyLimit()
    {
        QFETCH(bool, announced);
        QFETCH(int, extra);
        const std::string body(size_t(WebFetchTool::bodyLimit) + size_t(extra), 'x');
        // The two reply kinds exercise separate checks: a length known from the headers, and a
        // running count of the bytes as they arrive.
        FakeReply reply = announced ? FakeReply::text(body) : FakeReply::stream({ FakeChunk { body } }, "text/plain");
        server->on("GET", "/limit", reply);
        QString text;
        const QString failure = errorOf([&] { text = fetch(at("site.example", "/limit")); });
        if (extra == 0) {
            QCOMPARE(failure, QString("no failure"));
            // The byte limit is inclusive, so a body of exactly that size is accepted. Its text is
            // then cut by the separate cap of 50000 characters.
            QCOMPARE(text.size(), qsizetype(50000 + WebFetchTool::truncationMarker.size()));
        } else {
            QCOMPARE(failure, QString("Response is larger than 5 MB."));
        }
    }

    // A body that never ends stops at the limit; a length over the limit fails before any read.
    void endlessAndOverAnnouncedBodies()
    {
        // Seven chunks of 1048576 bytes make 7340032, while 5 MB is 5242880. The first five chunks
        // fill the limit exactly and the sixth goes over it.
        std::vector<FakeChunk> chunks(7, FakeChunk { std::string(1024 * 1024, 'y') });
        server->on("GET", "/endless", FakeReply::stream(chunks, "text/plain").thenStall());
        QCOMPARE(errorOf([&] { fetch(at("site.example", "/endless")); }), QString("Response is larger than 5 MB."));
        // The body is only four bytes, so nothing but the declared length, one byte over 5242880,
        // can cause this failure.
        server->on("GET", "/announced", FakeReply::text("tiny").withDeclaredLength(5242881).thenStall());
        QCOMPARE(errorOf([&] { fetch(at("site.example", "/announced")); }), QString("Response is larger than 5 MB."));
    }

    void redirects()
    {
        const QString other = at("other.example", "/x");
        server->on("GET", "/to-other", FakeReply::redirect(other.toStdString()));
        const QString expected = QStringLiteral("Redirected to %1, which is a different host (or not allowed), so it was "
                                                "not followed. Call webfetch with that URL directly if it is what the user "
                                                "wants.");
        // The message repeats the full target address, so the caller can ask for it in a separate
        // call that passes the checks afresh.
        QCOMPARE(errorOf([&] { fetch(at("site.example", "/to-other")); }), expected.arg(other));

        // A subdomain of the same site still counts as a different host, because whole host names
        // are compared.
        const QString deeper = at("www.site.example", "/x");
        server->on("GET", "/to-deeper", FakeReply::redirect(deeper.toStdString(), 301));
        QCOMPARE(errorOf([&] { fetch(at("site.example", "/to-deeper")); }), expected.arg(deeper));

        // Same host, relative target, another status: followed, and the host checked again.
        resolver->calls.clear();
        server->on("GET", "/hop", FakeReply::redirect("/final", 308));
        server->on("GET", "/final", FakeReply::text("arrived"));
        QCOMPARE(fetch(at("site.example", "/hop")), QString("arrived"));
        // One look-up for /hop and one for /final. The counts were cleared just before, since the
        // earlier fetches had already looked up this name.
        QCOMPARE(resolver->calls["site.example"], 2);
        QCOMPARE(server->lastRequest()->path, std::string("/final"));
        QVERIFY(!resolver->calls.count("other.example"));
    }

    // The second hop resolves afresh; a name that now points inside is refused there.
    void redirectResolvingInsideIsRefused()
    {
        // The first list answers for /hop and the second for /final, so the name changes its
        // address between the two hops.
        resolver->set("site.example", { { loopback }, { QHostAddress(QStringLiteral("192.168.1.20")) } });
        server->on("GET", "/hop", FakeReply::redirect("/final"));
        server->on("GET", "/final", FakeReply::text("inside"));
        QCOMPARE(errorOf([&] { fetch(at("site.example", "/hop")); }),
                 QString("site.example resolves to a local or private network address, which is not allowed."));
        // Only /hop reached the server; the refusal comes before a connection is opened for the
        // second hop.
        QCOMPARE(server->requestCount(), size_t(1));
    }

    void resolution()
    {
        server->on("GET", "/", FakeReply::text("never"));
        resolver->set("public.example", { { QHostAddress(QStringLiteral("10.0.0.5")) } });
        QCOMPARE(errorOf([&] { fetch(at("public.example", "/")); }),
                 QString("public.example resolves to a local or private network address, which is not allowed."));
        // One refused address condemns the whole name, even though the policy accepts the loopback
        // address listed first. The list is not filtered down to its acceptable entries.
        resolver->set("mixed.example", { { loopback, QHostAddress(QStringLiteral("::ffff:192.168.1.1")) } });
        QCOMPARE(errorOf([&] { fetch(at("mixed.example", "/")); }),
                 QString("mixed.example resolves to a local or private network address, which is not allowed."));
        // This name has no script, so the resolver returns an empty list, which is reported as a
        // network error and not as a refusal.
        QCOMPARE(errorOf([&] { fetch(at("nowhere.example", "/")); }), QString("network:hostNotFound"));
        QCOMPARE(server->requestCount(), size_t(0));
        // An address that refuses the connection gives way to the next checked one.
        resolver->set("two.example", { { QHostAddress(QStringLiteral("127.0.0.2")), loopback } });
        QCOMPARE(fetch(at("two.example", "/")), QString("never"));
    }

    void refusedBeforeAnyLookUp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        const QString local = QStringLiteral("Fetching local or private network addresses is not allowed.");
        const QString invalid = QStringLiteral("Invalid URL. Provide a full http:// or https:// address.");
        QTest::newRow("localhost. with port") << "http://localhost.:8080/" << local;
        QTest::newRow("[::1]") << "http://[::1]/" << local;
        QTest::newRow("0x7f.1") << "http://0x7f.1/" << local;
        // 127 × 16777216 + 1 = 2130706433, so this single number is another spelling of 127.0.0.1.
        // The loopback rows are refused although the test policy accepts 127.x addresses, because
        // the host in the URL is judged before the policy is asked.
        QTest::newRow("2130706433") << "http://2130706433/" << local;
        QTest::newRow(".local") << "https://printer.local/" << local;
        QTest::newRow(".lan") << "http://nas.lan/" << local;
        QTest::newRow("dotless") << "http://intranet/" << local;
        QTest::newRow("100.64") << "http://100.64.0.1/" << local;
        QTest::newRow("mapped 192.168.1.1") << "http://[::ffff:192.168.1.1]/" << local;
        QTest::newRow("ftp") << "ftp://example.com/file" << invalid;
        QTest::newRow("no scheme") << "example.com/page" << invalid;
        QTest::newRow("garbage") << "http://exa mple.com/" << invalid;
        QTest::newRow("no host") << "http:///path" << invalid;
        QTest::newRow("blank") << "   " << invalid;
    }
    void refusedBeforeAnyLookUp()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QCOMPARE(errorOf([&] { fetch(url); }), message);
        QVERIFY(resolver->calls.empty());
    }

    void zoneIndexAndNonStringUrl()
    {
        // %25 is the encoded percent sign in front of a zone index. Either message is accepted,
        // because the URL may be turned down as invalid or its host as local.
        const QString failure = errorOf([&] { fetch("http://[fe80::1%25eth0]/"); });
        QVERIFY2(failure.startsWith("Fetching local") || failure.startsWith("Invalid URL"), qPrintable(failure));
        // The tool is built by hand because the fetch helper takes only a string as the URL, and
        // this case needs a number.
        WebFetchTool tool(WebFetchNetwork { std::make_shared<LoopbackAllowingPolicy>(), resolver });
        QCOMPARE(errorOf([&] { await(tool.run({ { "url", 42 } }, AgentToolContext(), CancelToken())); }),
                 QString("Invalid URL. Provide a full http:// or https:// address."));
        QVERIFY(resolver->calls.empty());
    }

    void networkSwitch()
    {
        server->on("GET", "/", FakeReply::text("page"));
        // Only a stored Boolean turns access off; the string "false" leaves it on.
        UserDefaults::standard().setString(QStringLiteral("network_access"), QStringLiteral("false"));
        QCOMPARE(fetch(at("site.example", "/")), QString("page")); // not a Boolean: allowed
        UserDefaults::standard().setBool(QStringLiteral("network_access"), false);
        QCOMPARE(errorOf([&] { fetch(at("site.example", "/")); }), QString("Network access is turned off in the app settings."));
        // With access off, a local address still gets its own message, so the address check comes
        // before the switch.
        QCOMPARE(errorOf([&] { fetch("http://localhost/"); }),
                 QString("Fetching local or private network addresses is not allowed."));
        // Only the first fetch, made before the switch went off, reached the server.
        QCOMPARE(server->requestCount(), size_t(1));
    }

    // Qt 6.4 sets no limit on a response head; the head must arrive within the idle timeout,
    // which bounds what it can hold. The call ends either way, with an answer or a failure.
    void hugeHeadersEndTheCall()
    {
        server->on("GET", "/", FakeReply::text("page").withHeader("X-Filler", std::string(1024 * 1024, 'h')));
        const QString failure = errorOf([&] { fetch(at("site.example", "/")); });
        // Accepts success or a network failure, but not a message from the tool itself or a
        // cancellation.
        QVERIFY2(failure.startsWith("network:") || failure == "no failure", qPrintable(failure));
    }

    void cancellingStopsTheRead()
    {
        server->on("GET", "/slow", FakeReply::stream({ FakeChunk { "start" } }, "text/plain").thenStall());
        CancelToken token;
        // The lambda holds its own copy of the token, yet cancelling it must stop the fetch, so
        // copies have to share their state. The timer fires only while the wait keeps the event
        // loop running.
        QTimer::singleShot(300, [token]() mutable { token.cancel(); });
        QCOMPARE(errorOf([&] { fetch(at("site.example", "/slow"), {}, token); }), QString("cancelled"));
    }
};

HALVERN_TEST(WebFetchToolTest)
#include "WebFetchToolTest.moc"
