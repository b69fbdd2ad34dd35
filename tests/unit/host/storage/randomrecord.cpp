// SPDX-License-Identifier: MIT
#include <tests/unit/host/storage/randomrecord.h>

#include <QRandomGenerator>
#include <QTimeZone>

#include <limits>

using namespace Qt::StringLiterals;

namespace
{

using Info = AbstractDownloadPersistentInfo;
using File = AbstractDownloadFileInfo;

/// One source of chance for one record.
class Dice
{
public:
    explicit Dice(quint32 seed)
        : m_generator(seed)
    {
    }

    int below(int count) { return int(m_generator.bounded(count)); }
    bool coin() { return below(2) == 0; }

    quint64 bits() { return m_generator.generate64(); }

    /// Small numbers, -1 and the extremes are as likely as any other.
    qint64 number()
    {
        switch (below(5)) {
        case 0:
            return -1;
        case 1:
            return std::numeric_limits<qint64>::max();
        case 2:
            return std::numeric_limits<qint64>::min();
        case 3:
            return below(1000);
        default:
            return qint64(bits());
        }
    }

    /// Null, empty, or letters of any plane, quotes and line breaks among them.
    QString text()
    {
        static const QStringList pieces{u"a"_s,  u"Ä"_s,  u"文"_s, u"🎈"_s, u"'"_s,
                                        u"\""_s, u"\n"_s, u" "_s,  u"%"_s, u"\u0007"_s};
        if (below(6) == 0)
            return coin() ? QString() : u""_s;
        QString result;
        for (int i = below(12); i >= 0; --i)
            result += pieces.at(below(int(pieces.size())));
        return result;
    }

    /// None, text, or what is no UTF-8.
    QByteArray bytes()
    {
        switch (below(4)) {
        case 0:
            return coin() ? QByteArray() : QByteArray("");
        case 1:
            return text().toUtf8();
        case 2:
            return QByteArray("caf\xe9 \xff\xfe");
        default:
            break;
        }
        QByteArray result;
        for (int i = below(40); i >= 0; --i)
            result.append(char(below(256)));
        return result;
    }

    QUrl url()
    {
        static const QStringList urls{
            u"http://example.com"_s,   u"https://user:pa%40ss@example.com:8443/a%20b/%2Fc/ä?q=%26&r=ü#frag%23"_s,
            u"ftp://[::1]/x;type=a"_s, u"http://xn--bcher-kva.example/%E6%96%87?%00"_s,
            u"file:///tmp/a%25b"_s,    u"http://example.com/?"_s};
        return below(4) == 0 ? QUrl() : QUrl(urls.at(below(int(urls.size()))));
    }

    /// Null, or a moment in any of several time zones.
    QDateTime time()
    {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(qint64(bits() % 4000000000000), Qt::UTC);
        switch (below(5)) {
        case 0:
            return {};
        case 1:
            return moment;
        case 2:
            return moment.toLocalTime();
        case 3:
            return moment.toOffsetFromUtc(5 * 3600 + 1800);
        default:
            return moment.toTimeZone(QTimeZone("America/New_York"));
        }
    }

private:
    QRandomGenerator m_generator;
};

AbstractError randomError(Dice &dice)
{
    return {int(dice.number()), dice.bytes().toStdString(), dice.bytes().toStdString(), dice.bytes().toStdString()};
}

QNetworkCookie randomCookie(Dice &dice)
{
    QNetworkCookie cookie(dice.bytes(), dice.bytes());
    cookie.setDomain(dice.text());
    cookie.setPath(dice.text());
    cookie.setSecure(dice.coin());
    cookie.setHttpOnly(dice.coin());
    cookie.setExpirationDate(dice.time());
    cookie.setSameSitePolicy(QNetworkCookie::SameSite(dice.below(4)));
    return cookie;
}

QVariantMap randomParameters(Dice &dice)
{
    QVariantMap headers;
    for (int i = dice.below(3); i > 0; --i)
        headers.insert(dice.text(), dice.text());
    QVariantMap parameters;
    if (dice.coin())
        parameters.insert(u"headers"_s, headers);
    if (dice.below(8) == 0)
        parameters.insert(u"headers"_s, QVariantMap{{u"X-Count"_s, 3}});
    if (dice.coin())
        parameters.insert(dice.text(),
                          QVariantList{dice.number(), dice.bytes(), dice.text(), dice.time(), dice.coin()});
    return parameters;
}

File randomFile(Dice &dice)
{
    File file;
    file.type = dice.below(64);
    file.name = dice.text();
    file.size = dice.number();
    file.selected = dice.coin() ? qint32(dice.number()) : 0;
    for (int i = dice.below(5); i > 0; --i)
        file.sections.append({dice.number(), dice.number(), dice.number()});
    file.pathOnDisk = dice.text();
    file.fileFlags = quint8(dice.below(256));
    file.lastModified = dice.time();
    file.contentType = dice.text();
    file.dataStart = dice.number();
    return file;
}

void randomiseSource(Dice &dice, Info &info)
{
    info.url = dice.url();
    info.effectiveUrl = dice.url();
    info.finalUrl = dice.url();
    info.referer = dice.text();
    for (int i = dice.below(3); i > 0; --i)
        info.cookies.append(randomCookie(dice));
    info.postData = dice.bytes();
    info.webPageUrl = dice.url();
    info.parameters = randomParameters(dice);
    info.sourceFlags = dice.bits();
    info.userAgent = dice.text();
    for (int i = dice.below(3); i > 0; --i)
        info.mirrors.append({dice.url(), dice.url()});
}

}

AbstractDownloadPersistentInfo randomRecord(quint32 seed)
{
    Dice dice(seed);
    Info info;
    info.flags = dice.bits();
    info.childDownloads = dice.bits();
    info.moduleId = dice.text();
    info.title = dice.text();
    randomiseSource(dice, info);
    info.destinationType = dice.below(2);
    info.folder = dice.text();
    info.presetFileName = dice.text();
    info.existingFileReaction = AbstractDownloadExistingFileReaction(dice.below(5));
    info.customTitle = dice.text();
    info.priority = AbstractDownloadPriority(dice.below(3) - 1);
    info.createdBy = AbstractDownloadCreatedBy(dice.below(2));
    info.creationTime = dice.time();
    info.finishedTime = dice.time();
    info.lastError = randomError(dice);
    info.lastErrorTime = dice.time();
    info.resumeSupport = dice.below(3);
    info.guid = {quint32(dice.below(2)), quint32(dice.bits()), dice.text()};
    for (int i = dice.below(4); i > 0; --i)
        info.files.append(randomFile(dice));
    info.content = dice.bytes();
    info.uploaded = dice.number();
    info.sortIndex = dice.number();
    return info;
}
