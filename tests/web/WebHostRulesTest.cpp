/*
 * Pins down the decisions behind a web fetch without a server: which hosts count as local, which
 * redirects may be followed, how bytes become text, and how that text is rendered and cut. The
 * table-driven slots pass plain values to static functions and compare the results. One slot
 * awaits the system resolver, using localhost and address literals. No state passes between slots,
 * so their order does not matter.
 */
#include "TestRegistry.h"

#include "agent/web/HtmlToText.h"
#include "agent/web/WebFetchTool.h"
#include "Await.h"

#include <QTest>

using namespace halvern;
using halvern::test::await;

class WebHostRulesTest : public QObject {
    Q_OBJECT
private slots:
    void hostRule_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        // Input that cannot be judged falls on the local side: an empty host here, and further
        // down a zone index or a stray colon.
        QTest::newRow("empty") << "" << true;
        // Case is ignored and several trailing dots are dropped before the name is compared.
        QTest::newRow("localhost, trailing dot") << "LocalHost.." << true;
        QTest::newRow("sub.localhost") << "app.localhost" << true;
        QTest::newRow(".local") << "printer.local" << true;
        QTest::newRow(".lan") << "nas.lan." << true;
        QTest::newRow(".internal") << "db.corp.internal" << true;
        QTest::newRow("dotless name") << "intranet" << true;
        QTest::newRow("public name") << "example.com" << false;
        QTest::newRow("bracketed ::1") << "[::1]" << true;
        QTest::newRow("::") << "::" << true;
        QTest::newRow("0x7f.1") << "0x7f.1" << true;
        QTest::newRow("one decimal number") << "2130706433" << true;
        QTest::newRow("0.0.0.0") << "0.0.0.0" << true;
        QTest::newRow("10/8") << "10.1.2.3" << true;
        QTest::newRow("100.63 passes") << "100.63.0.1" << false;
        QTest::newRow("100.64 CGNAT") << "100.64.0.1" << true;
        QTest::newRow("100.127") << "100.127.255.255" << true;
        QTest::newRow("100.128") << "100.128.0.1" << false;
        QTest::newRow("link-local v4") << "169.254.169.254" << true;
        QTest::newRow("172.15") << "172.15.0.1" << false;
        QTest::newRow("172.16") << "172.16.0.1" << true;
        QTest::newRow("172.31") << "172.31.0.1" << true;
        QTest::newRow("172.32") << "172.32.0.1" << false;
        QTest::newRow("192.168") << "192.168.0.1" << true;
        QTest::newRow("multicast and above") << "224.0.0.1" << true;
        QTest::newRow("public v4") << "93.184.216.34" << false;
        QTest::newRow("fe80::/10") << "fe80::1" << true;
        // The fe80::/10 prefix fixes ten bits, so the range runs up to febf and does not stop at
        // fe80.
        QTest::newRow("febf") << "febf::1" << true;
        QTest::newRow("unique local fc") << "fc00::1" << true;
        QTest::newRow("unique local fd") << "FD12:3456::1" << true;
        QTest::newRow("multicast v6") << "ff02::1" << true;
        QTest::newRow("mapped 192.168.1.1") << "::ffff:192.168.1.1" << true;
        QTest::newRow("mapped in hex") << "[::ffff:c0a8:101]" << true;
        QTest::newRow("mapped public") << "::ffff:8.8.8.8" << false;
        QTest::newRow("compatible loopback") << "::127.0.0.1" << true;
        QTest::newRow("NAT64 of 10.0.0.1") << "64:ff9b::a00:1" << true;
        // The 32 bits after 2002 hold the IPv4 address: c0a8 and 0001 give 192.168.0.1.
        QTest::newRow("6to4 of 192.168.0.1") << "2002:c0a8:1::1" << true;
        QTest::newRow("public v6") << "2606:4700::1111" << false;
        QTest::newRow("zone index") << "fe80::1%eth0" << true;
        QTest::newRow("zone index on a public form") << "2606:4700::1111%25eth0" << true;
        // The function expects a bare host. A port left on the name makes even a public host count
        // as local.
        QTest::newRow("colon in a name") << "example.com:80" << true;
    }
    void hostRule()
    {
        QFETCH(QString, host);
        QFETCH(bool, local);
        QCOMPARE(WebFetchTool::isLocalOrPrivateHost(host), local);
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        // Host names are compared without case, while scheme, port and path may change.
        QTest::newRow("same host, http to https, other port and path")
            << "http://example.com/a" << "https://EXAMPLE.com:8443/b" << true;
        QTest::newRow("another host") << "http://example.com/" << "http://example.org/" << false;
        QTest::newRow("one more leading label") << "http://example.com/" << "http://www.example.com/" << false;
        QTest::newRow("ftp") << "http://example.com/" << "ftp://example.com/" << false;
        QTest::newRow("no host") << "http://example.com/" << "http:///x" << false;
        QTest::newRow("invalid") << "http://example.com/" << "http://exa mple.com/" << false;
        // An equal host is not enough: the target must also pass the local host rule.
        QTest::newRow("local host, even the same") << "http://intranet/" << "http://intranet/x" << false;
    }
    void redirects()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        // Strict mode parses the target as written, without Qt's usual correction of common
        // mistakes.
        QCOMPARE(WebFetchTool::isAllowedRedirect(QUrl(from), QUrl(to, QUrl::StrictMode)), allowed);
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("latin1") << QByteArray("text/html; charset=ISO-8859-1") << QByteArray("caf\xe9") << "caf\u00e9";
        // The parameter name is matched in any case and the quotes around its value are removed.
        // Bytes 0x93 and 0x94 are curly quotes in this charset.
        QTest::newRow("quoted windows-1252")
            << QByteArray("text/plain;Charset=\"windows-1252\"") << QByteArray("\x93q\x94") << "\u201cq\u201d";
        QTest::newRow("shift_jis") << QByteArray("text/plain; charset=Shift_JIS") << QByteArray("\x82\xa0") << "\u3042";
        QTest::newRow("no charset is UTF-8") << QByteArray("text/plain") << QByteArray("caf\xc3\xa9") << "caf\u00e9";
        QTest::newRow("garbage name falls back to UTF-8")
            << QByteArray("text/plain; charset=\xff\xfe\x01bogus") << QByteArray("caf\xc3\xa9") << "caf\u00e9";
        // After the fallback to UTF-8, the byte 0xff is invalid there and becomes one replacement
        // character.
        QTest::newRow("unknown name falls back") << QByteArray("text/plain; charset=x-nonesuch-9")
                                                 << QByteArray("ok\xff") << "ok\ufffd";
        // 0xc3 opens a two-byte sequence, but "(" cannot continue it. Only the first byte is
        // replaced and the bracket survives.
        QTest::newRow("bytes invalid in the charset fall back")
            << QByteArray("text/plain; charset=utf-8") << QByteArray("a\xc3(") << "a\ufffd(";
        QTest::newRow("overlong name") << QByteArray("text/plain; charset=") + QByteArray(5000, 'a')
                                       << QByteArray("x") << "x";
    }
    void charsets()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(WebFetchTool::decodeBody(body, WebFetchTool::charsetOf(contentType)), text);
    }

    // The system resolver, on names and literals that need no network.
    void systemResolution()
    {
        QVERIFY(await(WebFetchTool::resolvesToLocalAddress(QStringLiteral("localhost"))));
        QVERIFY(await(WebFetchTool::resolvesToLocalAddress(QStringLiteral("10.0.0.5"))));
        QVERIFY(await(WebFetchTool::resolvesToLocalAddress(QStringLiteral("[::ffff:192.168.1.1]"))));
        QVERIFY(!await(WebFetchTool::resolvesToLocalAddress(QStringLiteral("93.184.216.34"))));
        WebHostResolver resolver;
        // The brackets of the URL form are removed before the literal is read as an address.
        QCOMPARE(await(resolver.resolve(QStringLiteral("[::1]"))), QList<QHostAddress> { QHostAddress(QStringLiteral("::1")) });
        const WebAddressPolicy policy;
        QVERIFY(policy.isRefused(QHostAddress(QStringLiteral("fe80::1%1"))));
        QVERIFY(!policy.isRefused(QHostAddress(QStringLiteral("2606:4700::1111"))));
    }

    void rendering()
    {
        const QByteArray page("<html><body><p>Hi &amp; bye</p></body></html>");
        QCOMPARE(WebFetchTool::renderFetchedText(page, {}, "text/html", "text", 100), QString("Hi & bye"));
        // The declared type is plain text, but the body starts like HTML and is converted.
        QCOMPARE(WebFetchTool::renderFetchedText(page, {}, "text/plain", "TEXT", 100), QString("Hi & bye")); // sniffed
        QCOMPARE(WebFetchTool::renderFetchedText(page, {}, "text/html", "html", 100), QString::fromLatin1(page));
        // JSON keeps its tags; the guess from the content does not extend to this type.
        QCOMPARE(WebFetchTool::renderFetchedText("{\"a\":\"<b>\"}", {}, "application/json", "text", 100),
                 QString("{\"a\":\"<b>\"}"));
        // The cap counts user-perceived characters: a flag is one, though four UTF-16 units.
        const QString flag = QString::fromUtf8("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa");
        const QByteArray flags = flag.repeated(5).toUtf8();
        // Five flags take 20 UTF-16 units. A cap of 3 keeps three whole flags, 12 units; counting
        // units would cut through the first one.
        QCOMPARE(WebFetchTool::renderFetchedText(flags, {}, "text/plain", "text", 3), flag.repeated(3) + "\n\u2026[truncated]");
        // Text exactly as long as the cap is returned whole, without the marker.
        QCOMPARE(WebFetchTool::renderFetchedText(flags, {}, "text/plain", "text", 5), flag.repeated(5));
        QCOMPARE(WebFetchTool::renderFetchedText("abcdef", {}, "", "text", 6), QString("abcdef"));
    }
};

HALVERN_TEST(WebHostRulesTest)
#include "WebHostRulesTest.moc"
