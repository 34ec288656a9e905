/*
 * Composes error texts: the file errors quote a path and add a reason, and PlatformError keeps the
 * result both as a QString and as UTF-8.
 */
#include "errors.h"

#include <cstring>
#include <utility>

PlatformError::PlatformError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}

// Both values go in with one arg() call, so a "%2" within the path stays as it is.
FileOpenError::FileOpenError(const QString &path, const QString &reason)
    : PlatformError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason))
{}

FileReadError::FileReadError(const QString &path, const QString &reason)
    : PlatformError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, reason))
{}

FileCreateError::FileCreateError(const QString &path, const QString &reason)
    : PlatformError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason))
{}

MemoCapacityError::MemoCapacityError()
    : PlatformError(QStringLiteral("Text exceeds memo capacity"))
{}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString errorBoxText(const QString &message)
{
    // Compared by character code: a letter or digit gains a full stop, an ending "." or ")" does
    // not.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
