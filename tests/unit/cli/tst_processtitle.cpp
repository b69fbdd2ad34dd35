// SPDX-License-Identifier: MIT
#include <cli/processtitle.h>

#include <QTest>

#include <vector>

class TestProcessTitle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretsAreOverwritten_data();
    void secretsAreOverwritten();
    void lengthsStayAsTheyAre();
};

namespace
{

using Words = QList<QByteArray>;

/// What is left of a command line.
Words hidden(Words words)
{
    words.prepend("plait");
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ProcessTitle::hide(int(words.size()), argv.data(), {"--user", "-u", "--header", "--proxy"});
    words.removeFirst();
    return words;
}

}

void TestProcessTitle::secretsAreOverwritten_data()
{
    QTest::addColumn<Words>("words");
    QTest::addColumn<Words>("shown");
    const auto row = [](const char *name, const Words &words, const Words &shown) {
        QTest::newRow(name) << words << shown;
    };
    row("nothing is secret", {"-o", "name", "http://host/a"}, {"-o", "name", "http://host/a"});
    row("a value behind its option", {"--user", "me:pw", "-q"}, {"--user", "*****", "-q"});
    row("a value behind a sign", {"--user=me:pw"}, {"--user=*****"});
    row("a short option", {"-u", "me"}, {"-u", "**"});
    row("a short option with its value", {"-ume:pw"}, {"-u*****"});
    row("a short option among others", {"-qLu", "me:pw"}, {"-qLu", "*****"});
    row("a short option among others, with its value", {"-Lume:pw"}, {"-Lu*****"});
    row("an option that begins alike", {"--user-agent", "x", "--user-agent=y"},
        {"--user-agent", "x", "--user-agent=y"});
    row("an option without its value", {"--user"}, {"--user"});
    row("a value that looks like an option", {"--user", "--user", "x"}, {"--user", "******", "x"});
    row("an empty value", {"--user="}, {"--user="});
    row("the login in a URL", {"http://me:pw@host/a@b"}, {"http://*****@host/a@b"});
    row("a URL without a login", {"http://host/a@b?c@d"}, {"http://host/a@b?c@d"});
    row("an empty login", {"http://@host/"}, {"http://@host/"});
    row("a login with an at sign", {"ftp://a@b:c@host"}, {"ftp://*****@host"});
    row("a URL as another option's value", {"--mirror=http://me:pw@host/"}, {"--mirror=http://*****@host/"});
    row("the login of a URL in a query", {"http://h/?x=http://u:p@i/&y=1"}, {"http://h/?x=http://***@i/&y=1"});
    row("a percent-encoded one", {"http://h/?x=http%3A%2F%2Fu%3Ap%40i%2Fa"},
        {"http://h/?x=http%3A%2F%2F*****%40i%2Fa"});
    row("one that was encoded twice", {"http://h/?x=ftp%253a%252f%252fu:p%2540i"},
        {"http://h/?x=ftp%253a%252f%252f***%2540i"});
    row("two in one argument", {"http://a:b@c/?d=ftp://e@f/"}, {"http://***@c/?d=ftp://*@f/"});
    row("a login in a fragment", {"http://h/#http://u:p@i"}, {"http://h/#http://***@i"});
    row("a login without a scheme", {"me:pw@host/a"}, {"*****@host/a"});
    row("the same as an option's value", {"--referer=me:pw@host"}, {"--referer=*****@host"});
    row("a login with a blank", {"http://me:p w@host/"}, {"http://******@host/"});
    row("a login of letters that ASCII has not", {"http://me:p\xc3\xa4\xff@host/"}, {"http://*******@host/"});
    row("a port and an at sign in a path stay", {"http://h:80/a@b"}, {"http://h:80/a@b"});
    row("another program's line", {"import", "--", "curl", "-u", "me:pw"}, {"import", "**", "****", "**", "*****"});
    row("behind two dashes there are no options", {"--", "--user", "x", "http://a:b@c/"},
        {"--", "--user", "x", "http://***@c/"});
}

void TestProcessTitle::secretsAreOverwritten()
{
    QFETCH(Words, words);
    QFETCH(Words, shown);
    QCOMPARE(hidden(words), shown);
}

void TestProcessTitle::lengthsStayAsTheyAre()
{
    const Words words{"--header", "Authorization: Bearer token", "--proxy=http://a:b@c", "http://u:p@host/"};
    const Words shown = hidden(words);
    for (qsizetype i = 0; i < words.size(); ++i)
        QCOMPARE(shown.at(i).size(), words.at(i).size());
    QVERIFY(!shown.join().contains("token"));
}

QTEST_APPLESS_MAIN(TestProcessTitle)
#include "tst_processtitle.moc"
