// SPDX-License-Identifier: MIT
#include <host/parsing/urlcredentials.h>

#include <QTest>

using namespace Qt::StringLiterals;

class TestUrlCredentials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aUrlIsSplit_data();
    void aUrlIsSplit();
    void aLoginFromText_data();
    void aLoginFromText();
    void aRefererHasNoLogin_data();
    void aRefererHasNoLogin();
};

void TestUrlCredentials::aUrlIsSplit_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("without");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const auto row = [](const char *name, const char *url, const char *without, const QString &user,
                        const QString &password) {
        QTest::newRow(name) << QByteArray(url) << QByteArray(without) << user << password;
    };
    row("without a login nothing changes", "http://host:81/a%20b?q=%2F#f", "http://host:81/a%20b?q=%2F#f", {}, {});
    row("user and password", "http://u:p@host/a", "http://host/a", u"u"_s, u"p"_s);
    row("a user alone", "ftp://u@host/a", "ftp://host/a", u"u"_s, {});
    row("an empty user with a password", "http://:token@host/", "http://host/", {}, u"token"_s);
    row("encoded characters", "http://u%40x:p%3A%2F%25@host/", "http://host/", u"u@x"_s, u"p:/%"_s);
    row("letters beyond ASCII", "http://j%C3%BCrg:%E2%82%AC@host/", "http://host/", u"jürg"_s, u"€"_s);
    row("a colon in the password", "http://u:a:b@host/", "http://host/", u"u"_s, u"a:b"_s);
    row("an empty login", "http://@host/", "http://host/", {}, {});
    row("an address in brackets", "http://u:p@[::1]:8080/", "http://[::1]:8080/", u"u"_s, u"p"_s);
}

void TestUrlCredentials::aUrlIsSplit()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, without);
    QFETCH(QString, user);
    QFETCH(QString, password);
    const UrlCredentials::Split split = UrlCredentials::split(QUrl::fromEncoded(url));
    QCOMPARE(split.url.toEncoded(), without);
    QCOMPARE(split.login.user, user);
    QCOMPARE(split.login.password, password);
    QCOMPARE(split.login.isEmpty(), user.isEmpty() && password.isEmpty());
}

void TestUrlCredentials::aLoginFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Login>("login");
    QTest::newRow("a user alone") << u"me"_s << Login{u"me"_s, {}};
    QTest::newRow("user and password") << u"me:secret"_s << Login{u"me"_s, u"secret"_s};
    QTest::newRow("the password may hold colons") << u"me:a:b:"_s << Login{u"me"_s, u"a:b:"_s};
    QTest::newRow("the password may be empty") << u"me:"_s << Login{u"me"_s, {}};
    QTest::newRow("nothing") << QString() << Login();
}

void TestUrlCredentials::aLoginFromText()
{
    QFETCH(QString, text);
    QFETCH(Login, login);
    QCOMPARE(Login::fromText(text), login);
}

void TestUrlCredentials::aRefererHasNoLogin_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("without");
    QTest::newRow("a login is taken out")
        << QByteArray("http://u:p@host/page?a=b") << QByteArray("http://host/page?a=b");
    QTest::newRow("blanks around do not hide it") << QByteArray(" http://u:p@host/ ") << QByteArray("http://host/");
    QTest::newRow("a URL without one stays") << QByteArray("http://host/a@b") << QByteArray("http://host/a@b");
    QTest::newRow("what is no URL stays") << QByteArray("me@home") << QByteArray("me@home");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
}

void TestUrlCredentials::aRefererHasNoLogin()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, without);
    QCOMPARE(UrlCredentials::withoutLogin(text), without);
}

QTEST_GUILESS_MAIN(TestUrlCredentials)
#include "tst_urlcredentials.moc"
