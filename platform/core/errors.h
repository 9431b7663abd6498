#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

namespace ntr {

/** Base of every error the platform raises: a message a user can act on, in Portuguese. */
class Error : public std::exception
{
public:
    explicit Error(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/** Raised by MensErro: a failed check whose text the error boundary shows once. */
class UserError : public Error
{
public:
    using Error::Error;
};

/** A data set, data packet or saved data set file that cannot be used as asked. */
class DataError : public Error
{
public:
    using Error::Error;
};

/** A call to the application server that failed: transport, protocol or the server's own error. */
class ServerError : public Error
{
public:
    using Error::Error;
};

/** A statement on the host's database that could not be prepared or run. */
class DatabaseError : public Error
{
public:
    using Error::Error;
};

} // namespace ntr
