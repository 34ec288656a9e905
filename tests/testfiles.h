#ifndef TESTFILES_H
#define TESTFILES_H

// Small helpers for making and reading files and for staging file-system
// faults, shared by the suites that need them.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}

// A file named by its bytes, which need not be UTF-8: Qt names files by
// text.
inline void writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// The bytes of the file named by `path`'s bytes, or "<missing>".
inline QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArrayLiteral("<missing>");
    QByteArray content;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

// Every entry of a folder, hidden ones included: a failed write must leave
// no file of its own behind.
inline QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

// Bytes that writeUntilFull() still lets through.
inline qint64 writeBudget = 0;

// A write call that takes writeBudget bytes in all, then fails as a full
// disk does.
inline long writeUntilFull(int fd, const void *buffer, unsigned long count)
{
    if (writeBudget <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const auto n = std::min<unsigned long>(count, static_cast<unsigned long>(writeBudget));
    const long done = ::write(fd, buffer, n);
    writeBudget -= done;
    return done;
}

#endif // TESTFILES_H
