#ifndef ERRORS_H
#define ERRORS_H

#include <QString>
#include <QStringList>

#include <exception>

// The platform's failures. Each carries the exact text the error box shows
// (before the full stop rule of errorBoxText()). This file and errors.cpp
// are the home of the platform's messages and of the file messages; every
// layer above encoding/ may use them.
class PlatformError : public std::exception
{
public:
    explicit PlatformError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// "Cannot open file "%s". %s"
class FileOpenError : public PlatformError
{
public:
    FileOpenError(const QString &path, const QString &reason);
};

// "Cannot read file "%s". %s": the open worked, a later read did not;
// "Cannot read standard input. %s" for standard input, named by an empty
// path.
class FileReadError : public PlatformError
{
public:
    FileReadError(const QString &path, const QString &reason);
};

// "Cannot create file "%s". %s"
class FileCreateError : public PlatformError
{
public:
    FileCreateError(const QString &path, const QString &reason);
};

// "Cannot write file "%s". %s": the file was made, its bytes could not all
// be written, as on a full disk.
class FileWriteError : public PlatformError
{
public:
    FileWriteError(const QString &path, const QString &reason);
};

// "Cannot write to standard output. %s", with the system's reason and its
// number: a full disk is an error; a reader that went away (EPIPE) is not
// one to tell.
class OutputWriteError : public PlatformError
{
public:
    explicit OutputWriteError(int error);
    int error() const { return m_error; }

private:
    int m_error;
};

// "Text exceeds memo capacity": a text longer than the text box takes.
class MemoCapacityError : public PlatformError
{
public:
    MemoCapacityError();
};

// "The preview is not available: %s"
class PreviewUnavailableError : public PlatformError
{
public:
    explicit PreviewUnavailableError(const QString &reason);
};

// The system's reason for errno value `error`, as strerror() words it.
QString systemReason(int error);

// "Cannot write to standard output. %s"
QString outputWriteMessage(int error);

// Why a file whose kind (st_mode) is not a regular file's is refused, in
// strerror()'s words where they fit.
QString notARegularFileReason(unsigned int mode);

// The message of the exception being handled: a PlatformError's own, "Out
// of memory" for std::bad_alloc. Call only inside a catch block.
QString currentExceptionMessage();

// Whether a character cannot be seen where a message quotes it, or would
// change how the rest of the line reads: a control, a direction mark,
// embedding, override or isolate, a byte-order mark, a zero-width or other
// format character, a line or paragraph separator, a space other than " ",
// a surrogate standing alone, an unassigned code point, a variation
// selector or a filler.
bool isInvisible(char32_t codePoint);

// A character as a message names it by its code point: "U+202E".
QString codePointName(char32_t codePoint);

// `text` as a message quotes it: each invisible character named by its code
// point between angle brackets, as "<U+202E>", so that the message shows
// what was there, reads in order and never ends early.
QString visibleText(QStringView text);

// A file's name as messages show it: read as UTF-8, a byte that is not
// part of a character shown as "\xFF", so that nothing of it is lost.
QString shownName(QByteArrayView name);

// Why the system cannot take `name` as a file's name, or empty: the name
// holds a NUL, where the system would take it as ending.
QString nameRefusal(QByteArrayView name);

// The text of the error box for an exception's message: a full stop is
// appended when the message's last character sorts after ".".
QString errorBoxText(const QString &message);

// Choices as a message lists them: "a, b or c"; "a" alone.
QString alternatives(const QStringList &choices);

// A message as the program tells it on standard error: its name first, as
// coreutils do, then the error box's text, on a line of its own.
QString standardErrorLine(const QString &message);

#endif // ERRORS_H
