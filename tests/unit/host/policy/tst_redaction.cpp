// SPDX-License-Identifier: MIT
#include <host/policy/redaction.h>

#include <QTest>

using namespace Qt::StringLiterals;

class TestRedaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretsAreBlanked_data();
    void secretsAreBlanked();
    void loginsAreBlanked_data();
    void loginsAreBlanked();
    void whatMakesNoSenseIsShownWithoutWhatMayBeSecret_data();
    void whatMakesNoSenseIsShownWithoutWhatMayBeSecret();
};

void TestRedaction::secretsAreBlanked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char *name, const QString &text, const QString &shown) {
        QTest::newRow(name) << text << shown;
    };
    row("a harmless line stays", u"GET /a HTTP/1.1"_s, u"GET /a HTTP/1.1"_s);
    row("a harmless header stays", u"Accept: */*"_s, u"Accept: */*"_s);
    row("credentials", u"Authorization: Basic dTpw"_s, u"Authorization: …"_s);
    row("in any case", u"authorization:Bearer x"_s, u"authorization: …"_s);
    row("for a proxy", u"[3]: Proxy-Authorization: Digest a=\"b\", c"_s, u"[3]: Proxy-Authorization: …"_s);
    row("cookies", u"Cookie: a=b; c=d"_s, u"Cookie: …"_s);
    row("cookies that are set", u"Set-Cookie: a=b; Path=/"_s, u"Set-Cookie: …"_s);
    row("a key", u"X-Api-Key: 7"_s, u"X-Api-Key: …"_s);
    row("one line of several", u"Host: a\nCookie: a=b\r\nAccept: */*"_s, u"Host: a\nCookie: …\r\nAccept: */*"_s);
    row("a header in quotes", u"{\"Authorization\": \"Basic x\"}"_s, u"{\"Authorization\": …"_s);
    row("a header that holds such a word", u"X-Vault-Token: a"_s, u"X-Vault-Token: …"_s);
    row("a header that no rule knows", u"[Download #7] X-Echo: s3cr3t"_s, u"[Download #7] X-Echo: …"_s);
    row("one with odd signs in its name", u"a.b!: s3cr3t"_s, u"a.b!: …"_s);
    row("what a rest is asked for by stays", u"[Download #7] If-Range: \"a\""_s, u"[Download #7] If-Range: \"a\""_s);
    row("what an answer is known by stays", u"[Download #7] ETag: \"a\"\r\nContent-Range: bytes 0-1/2"_s,
        u"[Download #7] ETag: \"a\"\r\nContent-Range: bytes 0-1/2"_s);
    row("a remark stays", u"[Download #7] running: 1"_s, u"[Download #7] running: 1"_s);
    row("a remark of the toolkit stays", u"qt.network.ssl: no library"_s, u"qt.network.ssl: no library"_s);
    row("a sentence with a colon stays", u"[Download #7] [Section #1]: writer opened: no"_s,
        u"[Download #7] [Section #1]: writer opened: no"_s);
    row("a session", u"X-Session-Id: a"_s, u"X-Session-Id: …"_s);
    row("a value with a lone carriage return", u"Cookie: a\rb"_s, u"Cookie: …"_s);
    row("how a server asks stays", u"WWW-Authenticate: Basic realm=a"_s, u"WWW-Authenticate: Basic realm=a"_s);
    row("a login in a URL", u"started http://me:pass@host:8080/a"_s, u"started http://…@host:8080/a"_s);
    row("a user in a URL", u"ftp://me@host/"_s, u"ftp://…@host/"_s);
    row("a login with an at sign", u"http://me@home:p@ss@host/"_s, u"http://…@host/"_s);
    row("two URLs", u"http://a:b@c/ -> https://d:e@f/"_s, u"http://…@c/ -> https://…@f/"_s);
    row("a redirect", u"Location: https://a:b@c/"_s, u"Location: https://…@c/"_s);
    row("an at sign in a path stays", u"http://host/@scope/a@1"_s, u"http://host/@scope/a@1"_s);
    row("an empty login", u"http://@host/"_s, u"http://…@host/"_s);
    row("a query", u"from http://host/a?token=x, again"_s, u"from http://host/a?…"_s.chopped(0) + u" again"_s);
    row("a query without a path", u"http://host?mail=me@home"_s, u"http://host?…"_s);
    row("a fragment", u"http://host/a#token=x"_s, u"http://host/a#…"_s);
    row("a decoded query", u"Error transferring http://h/a b?x=1 2 3&token=c d - gone"_s,
        u"Error transferring http://h/a b?… d - gone"_s);
    row("a query in quotes", u"no \"http://h/a?b=c\" here"_s, u"no \"http://h/a?…\" here"_s);
    row("two queries", u"http://h/a?b=c -> http://i/d?e=f"_s, u"http://h/a?… -> http://i/d?…"_s);
    row("a referring page", u"[Download #7] Referer: http://h/a b?c=d e"_s, u"[Download #7] Referer: http://h/a b?…"_s);
    row("a place on the same server", u"Location: /a?token=x y"_s, u"Location: /a?…"_s);
    row("a place with a fragment", u"Location: /a#token=x y"_s, u"Location: /a#…"_s);
    row("a query with an URL in it", u"http://h/a?u=http://i/?b=c d=e f"_s, u"http://h/a?… f"_s);
    row("a decoded one before another URL", u"http://h/a?b c=d http://i/?e=f"_s, u"http://h/a?… http://i/?…"_s);
    row("one that ends with a tab", u"http://h/a?b=c\td=e"_s, u"http://h/a?…\td=e"_s);
    row("one that ends with the line", u"http://h/a?b c\nd=e"_s, u"http://h/a?… c\nd=e"_s);
    row("one that ends before quotes", u"http://h/a?b c \"d=e\""_s, u"http://h/a?… c \"d=e\""_s);
    row("a query that is hidden already", u"http://h/a?… b=c"_s, u"http://h/a?… b=c"_s);
    row("two signs", u"http://h/a??b=c d"_s, u"http://h/a?… d"_s);
    row("a sign at the end", u"http://h/a?"_s, u"http://h/a?"_s);
    row("a query of very many blanks", u"http://h/a?b="_s + u"c "_s.repeated(200000) + u"&d e"_s, u"http://h/a?… e"_s);
    row("very many blanks behind a query", u"http://h/a?b="_s + u" c"_s.repeated(200000),
        u"http://h/a?…"_s + u" c"_s.repeated(200000));
    row("very many URLs without a fragment", u"://a"_s.repeated(100000) + u" http://h/#b"_s,
        u"://a"_s.repeated(100000) + u" http://h/#…"_s);
    const QString links = u"see"_s + u" link: a"_s.repeated(50000);
    row("very many links without a query", links, links);
    row("a question stays", u"Fetch it? Yes"_s, u"Fetch it? Yes"_s);
    row("a number stays", u"creating section: #1(offset:0, size:-1)"_s, u"creating section: #1(offset:0, size:-1)"_s);
}

void TestRedaction::secretsAreBlanked()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(Redaction::line(text), shown);
}

void TestRedaction::loginsAreBlanked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char *name, const QString &text, const QString &shown) {
        QTest::newRow(name) << text << shown;
    };
    row("none", u"cannot resume \"a:b@c\" in \"/x/d:e@f/g\""_s, u"cannot resume \"a:b@c\" in \"/x/d:e@f/g\""_s);
    row("a query stays", u"http://host/a?b=c#d"_s, u"http://host/a?b=c#d"_s);
    row("an at sign in a query stays", u"http://host?mail=me@home"_s, u"http://host?mail=me@home"_s);
    row("a header's name stays", u"no cookie: here"_s, u"no cookie: here"_s);
    row("in a query", u"\"http://h/?x=http://u:p@i/&y=1\""_s, u"\"http://h/?x=http://…@i/&y=1\""_s);
    row("percent-encoded", u"http://h/?x=http%3A%2F%2Fu%3Ap%40i%2F"_s, u"http://h/?x=http%3A%2F%2F…%40i%2F"_s);
    row("encoded twice", u"http://h/?x=http%253A%252F%252Fu:p%2540i"_s, u"http://h/?x=http%253A%252F%252F…%2540i"_s);
    row("without a scheme", u"to //u:p@h/x"_s, u"to //…@h/x"_s);
    row("behind a word without an end", u"http://"_s + QString(200000, u'a') + u" http://u:p@h/"_s,
        u"http://"_s + QString(200000, u'a') + u" http://…@h/"_s);
    row("of many characters", u"http://u:"_s + QString(200000, u'p') + u"@h/"_s, u"http://…@h/"_s);
    row("an at sign behind two slashes stays", u"http://h//p@1.0/x"_s, u"http://h//p@1.0/x"_s);
    row("it ends with the quotes", u"{\"url\":\"http://h\",\"name\":\"a@b\"}"_s,
        u"{\"url\":\"http://h\",\"name\":\"a@b\"}"_s);
}

void TestRedaction::loginsAreBlanked()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(Redaction::logins(text), shown);
}

void TestRedaction::whatMakesNoSenseIsShownWithoutWhatMayBeSecret_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char *name, const QString &word, const QString &shown) {
        QTest::newRow(name) << word << shown;
    };
    row("a word", u"x"_s, u"x"_s);
    row("an address without a scheme", u"example.com/x"_s, u"example.com/x"_s);
    row("a port", u"example.com:8080/x"_s, u"example.com:8080/x"_s);
    row("no host", u"http:///x"_s, u"http:///x"_s);
    row("a login", u"http://me:pw@/x"_s, u"http://…@/x"_s);
    row("a login with a slash", u"http://me:p/w@host/x"_s, u"http://…@host/x"_s);
    row("a login with a question mark", u"http://me:p?w@host/x"_s, u"http://…@host/x"_s);
    row("a login without a scheme", u"me:pw@host/x"_s, u"…@host/x"_s);
    row("a token for a name", u"token@host/x"_s, u"…@host/x"_s);
    row("a login whose sign is encoded", u"http://me:pw%40host/x"_s, u"http://me:…"_s);
    row("a login alone", u"me:pw"_s, u"me:…"_s);
    row("an address in numbers", u"http://[::1]:80/x"_s, u"http://[::1]:80/x"_s);
    row("an address in numbers without its end", u"http://[::1/x"_s, u"http://[::1/x"_s);
    row("a login in brackets", u"http://[me:pw/x"_s, u"http://[me:…"_s);
    row("a login of many digits", u"me:123456"_s, u"me:…"_s);
    row("a header's value", u"id=secret"_s, u"id=…"_s);
    row("a query", u"host/x?token=a"_s, u"host/x?…"_s);
}

void TestRedaction::whatMakesNoSenseIsShownWithoutWhatMayBeSecret()
{
    QFETCH(QString, word);
    QFETCH(QString, shown);
    QCOMPARE(Redaction::typed(word), shown);
}

QTEST_GUILESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
