// SPDX-License-Identifier: MIT
#include <host/network/credentialstore.h>

#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

const QUrl kOwn(u"http://own.example/a"_s);
const QUrl kOther(u"http://other.example/a"_s);
const QUrl kOtherSecure(u"https://other.example/a"_s);

using Headers = QList<CredentialStore::Header>;

}

class TestCredentialStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLoginOfAUrlIsKeptForItsOrigin();
    void secretHeadersAreKeptForTheirOrigin();
    void aHeaderGivenAgainReplacesTheFirst();
    void aUrlWithoutHeadersForgetsNone();
    void aHeaderForAllGoesToEveryServer();
    void aHeaderOfAServerComesBeforeOneForAll();
    void aKeptHeaderIsForItsServerAndGivesWayToOneThatIsGiven();
    void aCredentialGoesToItsOrigin();
    void aCredentialWithoutAnOriginGoesToOwnServers();
    void aBearerIsAHeader();
    void aHeaderComesBeforeABearer();
    void theLoginOfAUrlComesBeforeOptions();
    void aNetrcFileServesOwnServersAndSecureRedirects();
    void theDefaultOfANetrcFileServesOwnServersOnly();
    void theNetrcFileKnowsThePasswordOfAUser();
    void aRedirectMayBringALogin();
    void aRedirectReplacesNoLogin();
    void bodiesGoToOwnServers();
    void whatHasNoHostGetsNothing();
};

void TestCredentialStore::theLoginOfAUrlIsKeptForItsOrigin()
{
    CredentialStore store;
    QCOMPARE(store.takeSecrets(QUrl(u"http://me:pw@own.example/a"_s), nullptr), kOwn);
    QCOMPARE(store.loginFor(QUrl(u"http://own.example:80/b"_s)), (Login{u"me"_s, u"pw"_s}));
    for (const char *other : {"https://own.example/", "http://own.example:81/", "http://www.own.example/",
                              "http://other.example/", "ftp://own.example/"})
        QVERIFY2(store.loginFor(QUrl(QString::fromLatin1(other))).isEmpty(), other);
}

void TestCredentialStore::secretHeadersAreKeptForTheirOrigin()
{
    CredentialStore store;
    QVariantMap headers{{u"Authorization"_s, u"Basic x"_s}, {u"Accept"_s, u"*/*"_s}};
    store.takeSecrets(kOwn, &headers);
    QCOMPARE(headers, (QVariantMap{{u"Accept"_s, u"*/*"_s}}));
    QCOMPARE(store.headersFor(kOwn), (Headers{{"Authorization", "Basic x"}}));
    QCOMPARE(store.headersFor(kOther), Headers());
}

void TestCredentialStore::aHeaderGivenAgainReplacesTheFirst()
{
    CredentialStore store;
    QVariantMap first{{u"Authorization"_s, u"Basic x"_s}};
    QVariantMap second{{u"authorization"_s, u"Basic y"_s}};
    store.takeSecrets(kOwn, &first);
    store.takeSecrets(kOwn, &second);
    QCOMPARE(store.headersFor(kOwn), (Headers{{"authorization", "Basic y"}}));
}

void TestCredentialStore::aUrlWithoutHeadersForgetsNone()
{
    CredentialStore store;
    QVariantMap headers{{u"Cookie"_s, u"a=b"_s}};
    store.takeSecrets(QUrl(u"http://me:pw@own.example/a"_s), &headers);
    store.takeSecrets(kOwn, nullptr);
    QCOMPARE(store.headersFor(kOwn).size(), 1);
    QCOMPARE(store.loginFor(kOwn).user, u"me"_s);
}

void TestCredentialStore::aHeaderForAllGoesToEveryServer()
{
    CredentialStore store;
    store.add({u"X-Key"_s, u"a"_s, u"*"_s});
    for (const QUrl &url : {kOwn, kOther, kOtherSecure}) {
        QCOMPARE(store.headersFor(url), (Headers{{"X-Key", "a"}}));
        QVERIFY(store.hasHeaderFor(url, u"x-key"_s));
    }
    QVERIFY(store.headersFor(QUrl(u"file:///a"_s)).isEmpty());
}

void TestCredentialStore::aHeaderOfAServerComesBeforeOneForAll()
{
    CredentialStore store;
    store.add({u"X-Key"_s, u"a"_s, u"*"_s});
    store.add({u"x-key"_s, u"b"_s, u"http://own.example:80"_s});
    QCOMPARE(store.headersFor(kOwn), (Headers{{"x-key", "b"}}));
    QCOMPARE(store.headersFor(kOther), (Headers{{"X-Key", "a"}}));
    QVERIFY(!store.hasHeaderFor(kOther, u"Cookie"_s));
}

void TestCredentialStore::aKeptHeaderIsForItsServerAndGivesWayToOneThatIsGiven()
{
    CredentialStore store;
    const QList<SecretHeader> kept{{u"X-Own"_s, u"a"_s, u"http://own.example:80"_s},
                                   {u"X-All"_s, u"b"_s, u"*"_s},
                                   {u"X-Unknown"_s, {}, u"*"_s},
                                   {u"X-Earlier"_s, u"c"_s, {}}};
    QCOMPARE(store.headersFor(kOwn, kept), (Headers{{"X-All", "b"}, {"X-Own", "a"}}));
    QCOMPARE(store.headersFor(kOther, kept), (Headers{{"X-All", "b"}}));
    store.add({u"x-own"_s, u"new"_s, u"http://own.example:80"_s});
    QCOMPARE(store.headersFor(kOwn, kept), (Headers{{"X-All", "b"}, {"x-own", "new"}}));
}

void TestCredentialStore::aCredentialGoesToItsOrigin()
{
    CredentialStore store;
    store.add({QUrl(u"http://other.example"_s), u"me"_s, u"pw"_s, {}});
    store.takeSecrets(kOwn, nullptr);
    QVERIFY(store.loginFor(kOwn).isEmpty());
    QCOMPARE(store.loginFor(kOther), (Login{u"me"_s, u"pw"_s}));
    QVERIFY(store.loginFor(kOtherSecure).isEmpty());
}

void TestCredentialStore::aCredentialWithoutAnOriginGoesToOwnServers()
{
    CredentialStore store;
    store.add({{}, u"me"_s, u"pw"_s, {}});
    QVERIFY(store.loginFor(kOwn).isEmpty());
    store.takeSecrets(kOwn, nullptr);
    QCOMPARE(store.loginFor(kOwn), (Login{u"me"_s, u"pw"_s}));
    QVERIFY(store.loginFor(kOther).isEmpty());
}

void TestCredentialStore::aBearerIsAHeader()
{
    CredentialStore store;
    store.add({{}, {}, {}, "token"});
    store.takeSecrets(kOwn, nullptr);
    QCOMPARE(store.headersFor(kOwn), (Headers{{"Authorization", "Bearer token"}}));
    QVERIFY(store.headersFor(kOther).isEmpty());
    QVERIFY(store.loginFor(kOwn).isEmpty());
}

void TestCredentialStore::aHeaderComesBeforeABearer()
{
    CredentialStore store;
    store.add({{}, {}, {}, "token"});
    QVariantMap headers{{u"authorization"_s, u"Basic x"_s}};
    store.takeSecrets(kOwn, &headers);
    QCOMPARE(store.headersFor(kOwn), (Headers{{"authorization", "Basic x"}}));
}

void TestCredentialStore::theLoginOfAUrlComesBeforeOptions()
{
    CredentialStore store;
    store.add({{}, u"you"_s, u"pw"_s, "token"});
    store.takeSecrets(QUrl(u"http://me:mine@own.example/"_s), nullptr);
    QCOMPARE(store.loginFor(kOwn), (Login{u"me"_s, u"mine"_s}));
    QVERIFY(store.headersFor(kOwn).isEmpty());
}

void TestCredentialStore::aNetrcFileServesOwnServersAndSecureRedirects()
{
    CredentialStore store;
    store.setNetrc({{u"own.example"_s, {u"me"_s, u"1"_s}, {}}, {u"other.example"_s, {u"me"_s, u"2"_s}, {}}});
    store.takeSecrets(kOwn, nullptr);
    QCOMPARE(store.loginFor(kOwn).password, u"1"_s);
    QCOMPARE(store.loginFor(kOtherSecure).password, u"2"_s);
    QVERIFY(store.loginFor(kOther).isEmpty());
    QVERIFY(store.loginFor(QUrl(u"ftp://other.example/"_s)).isEmpty());
}

void TestCredentialStore::theDefaultOfANetrcFileServesOwnServersOnly()
{
    CredentialStore store;
    store.setNetrc({{QString(), {u"me"_s, u"pw"_s}, {}}});
    store.takeSecrets(kOwn, nullptr);
    QCOMPARE(store.loginFor(kOwn).user, u"me"_s);
    QVERIFY(store.loginFor(kOtherSecure).isEmpty());
}

void TestCredentialStore::theNetrcFileKnowsThePasswordOfAUser()
{
    CredentialStore store;
    store.setNetrc({{u"own.example"_s, {u"ann"_s, u"1"_s}, {}}, {u"own.example"_s, {u"bob"_s, u"2"_s}, {}}});
    store.add({{}, u"bob"_s, {}, {}});
    store.takeSecrets(kOwn, nullptr);
    QCOMPARE(store.loginFor(kOwn), (Login{u"bob"_s, u"2"_s}));
    store.takeSecrets(QUrl(u"http://ann@own.example/"_s), nullptr);
    QCOMPARE(store.loginFor(kOwn), (Login{u"ann"_s, u"1"_s}));
    store.takeSecrets(QUrl(u"http://eve@own.example/"_s), nullptr);
    QCOMPARE(store.loginFor(kOwn), (Login{u"eve"_s, {}}));
}

void TestCredentialStore::aRedirectMayBringALogin()
{
    CredentialStore store;
    store.takeSecrets(kOwn, nullptr);
    store.addRedirectLogin(QUrl(u"http://me:pw@other.example/x"_s));
    QCOMPARE(store.loginFor(kOther), (Login{u"me"_s, u"pw"_s}));
    QVERIFY(store.loginFor(kOtherSecure).isEmpty());
    QVERIFY(!store.mayGetBody(kOther));
}

void TestCredentialStore::aRedirectReplacesNoLogin()
{
    CredentialStore store;
    store.takeSecrets(QUrl(u"http://me:pw@own.example/"_s), nullptr);
    store.addRedirectLogin(QUrl(u"http://eve:evil@own.example/"_s));
    QCOMPARE(store.loginFor(kOwn), (Login{u"me"_s, u"pw"_s}));
}

void TestCredentialStore::bodiesGoToOwnServers()
{
    CredentialStore store;
    QVERIFY(store.mayGetBody(kOther));
    store.takeSecrets(kOwn, nullptr);
    QVERIFY(store.mayGetBody(kOwn));
    QVERIFY(!store.mayGetBody(kOther));
}

void TestCredentialStore::whatHasNoHostGetsNothing()
{
    CredentialStore store;
    store.add({{}, u"me"_s, u"pw"_s, "token"});
    store.setNetrc({{QString(), {u"me"_s, u"pw"_s}, {}}});
    store.takeSecrets(QUrl(u"file:///x"_s), nullptr);
    QVERIFY(store.loginFor(QUrl(u"file:///x"_s)).isEmpty());
    QVERIFY(store.headersFor(QUrl()).isEmpty());
}

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
