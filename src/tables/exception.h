#pragma once
// Errors of the program: every one carries a Russian text for the general error handler.

#include <QString>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A table that can't be opened, read, changed or written.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// A text that is not the number it should be.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A floating-point division by zero (0 / 0 included).
class EZeroDivide : public Exception
{
public:
    using Exception::Exception;
};

// A file that can't be found, read or written.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
