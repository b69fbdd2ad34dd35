// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

/// A user with a password, decoded; the password may be empty.
struct Login {
    QString user;
    QString password;

    bool isEmpty() const { return user.isEmpty() && password.isEmpty(); }
    /// "NAME" or "NAME:PASSWORD", as on the command line: the password begins behind the first colon.
    static Login fromText(const QString &text);

    friend bool operator==(const Login &, const Login &) = default;
};

/// URLs that carry a login ("http://user:password@host/"). Such a URL is split before it is stored, logged or shown.
/// Pure.
namespace UrlCredentials
{

struct Split {
    QUrl url; ///< without the login
    Login login; ///< empty = the URL carried none
};

Split split(const QUrl &url);
/// The same for the text of a Referer header; what is no URL stays as it is.
QByteArray withoutLogin(const QByteArray &text);

}
