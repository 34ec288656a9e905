/*
 * Words the platform's failures and makes the text they quote readable. Each exception class
 * builds its sentence in its constructor and hands it to PlatformError, and a catch block gets it
 * back through currentExceptionMessage(). Paths pass through visibleText(), which asks
 * isInvisible() about each code point; shownName() turns a name's raw bytes into text but leaves
 * control characters for visibleText() to name. Stored messages lack the final full stop, which
 * errorBoxText() adds when they are shown.
 */
#include "messages/errors.h"

#include "encoding/utf8.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <utility>

// The parameter is moved from first, so m_utf8 must be made from the member, which the class
// declares before it. what() points into m_utf8.
PlatformError::PlatformError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}

// A file's name may have come from a drop or a paste.
FileOpenError::FileOpenError(const QString &path, const QString &reason)
    : PlatformError(QStringLiteral("Cannot open file \"%1\". %2").arg(visibleText(path), reason))
{}

// One arg() call fills both places in a single pass. With chained calls, a "%2" inside the path
// would be replaced by the reason.
FileReadError::FileReadError(const QString &path, const QString &reason)
    : PlatformError(
          path.isEmpty()
              ? QStringLiteral("Cannot read standard input. %1").arg(reason)
              : QStringLiteral("Cannot read file \"%1\". %2").arg(visibleText(path), reason))
{}

FileCreateError::FileCreateError(const QString &path, const QString &reason)
    : PlatformError(QStringLiteral("Cannot create file \"%1\". %2").arg(visibleText(path), reason))
{}

FileWriteError::FileWriteError(const QString &path, const QString &reason)
    : PlatformError(QStringLiteral("Cannot write file \"%1\". %2").arg(visibleText(path), reason))
{}

OutputWriteError::OutputWriteError(int error)
    : PlatformError(outputWriteMessage(error))
    , m_error(error)
{}

MemoCapacityError::MemoCapacityError()
    : PlatformError(QStringLiteral("Text exceeds memo capacity"))
{}

PreviewUnavailableError::PreviewUnavailableError(const QString &reason)
    : PlatformError(QStringLiteral("The preview is not available: %1").arg(reason))
{}

QString systemReason(int error)
{
    // strerror() answers in the locale's encoding, in storage a later call may overwrite, so the
    // text is converted and copied at once.
    return QString::fromLocal8Bit(std::strerror(error));
}

QString outputWriteMessage(int error)
{
    return QStringLiteral("Cannot write to standard output. %1").arg(systemReason(error));
}

// A socket never gets here: open() refuses it with ENXIO ("No such device
// or address") before its kind is looked at.
QString notARegularFileReason(unsigned int mode)
{
    if (S_ISDIR(mode))
        return systemReason(EISDIR);
    if (S_ISFIFO(mode))
        return QStringLiteral("It is a named pipe, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("It is a device, not a regular file");
    return QStringLiteral("It is not a regular file");
}

QString currentExceptionMessage()
{
    try {
        // Rethrows the exception being handled so that the handlers can sort it by type; with
        // none, this ends the program. std::exception must stay below the two types derived from
        // it, or it would catch them first.
        throw;
    } catch (const PlatformError &error) {
        return error.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool isInvisible(char32_t codePoint)
{
    // Variation selectors are marks by category, and the code points listed below are marks or
    // letters, so the category switch would let them through.
    if ((codePoint >= 0xFE00 && codePoint <= 0xFE0F) ||
        (codePoint >= 0xE0100 && codePoint <= 0xE01EF))
        return true; // variation selectors
    switch (codePoint) {
    case 0x034F: // combining grapheme joiner
    case 0x115F: // Hangul fillers
    case 0x1160:
    case 0x3164:
    case 0xFFA0:
        return true;
    default:
        break;
    }
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return codePoint != ' ';
    default:
        return false;
    }
}

QString codePointName(char32_t codePoint)
{
    // Four digits are the least, not the most: 0xAD gives "U+00AD", 0xE0100 gives "U+E0100".
    return QStringLiteral("U+%1").arg(uint(codePoint), 4, 16, QLatin1Char('0')).toUpper();
}

QString visibleText(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        char32_t codePoint = text[at].unicode();
        qsizetype length = 1;
        // A pair is joined before it is judged: DB40 DD00 is U+E0100, a variation selector. Half a
        // pair stays alone and is named as a surrogate.
        if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size() &&
            text[at + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[at], text[at + 1]);
            length = 2;
        }
        if (isInvisible(codePoint))
            shown += QLatin1Char('<') + codePointName(codePoint) + QLatin1Char('>');
        else
            shown += text.sliced(at, length);
        at += length;
    }
    return shown;
}

QString shownName(QByteArrayView name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype at = 0; at < name.size();) {
        const utf8::Character character =
            utf8::decodeAt(name.data() + at, name.data() + name.size());
        // Length 1 marks a malformed byte. A genuine U+FFFD in the name takes three bytes and is
        // kept as a character.
        if (character.codePoint == utf8::replacementCharacter && character.length == 1) {
            shown +=
                QStringLiteral("\\x") +
                QString::number(uchar(name[at]), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else if (QChar::requiresSurrogates(character.codePoint)) {
            shown += QChar(QChar::highSurrogate(character.codePoint));
            shown += QChar(QChar::lowSurrogate(character.codePoint));
        } else {
            // Not QString::fromUcs4(), which takes a leading U+FEFF for a
            // byte-order mark and drops it.
            shown += QChar(char16_t(character.codePoint));
        }
        at += character.length;
    }
    return shown;
}

QString nameRefusal(QByteArrayView name)
{
    if (name.contains('\0'))
        return QStringLiteral("A file name cannot contain U+0000");
    return {};
}

QString errorBoxText(const QString &message)
{
    // Compares code units: a letter, digit or ">" at the end gets a full stop, while ".", a quote
    // or ")" does not.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString alternatives(const QStringList &choices)
{
    // value() gives an empty string for an empty list, where first() and last() need an element.
    if (choices.size() < 2)
        return choices.value(0);
    return choices.first(choices.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           choices.last();
}

QString standardErrorLine(const QString &message)
{
    return QStringLiteral("qorvel-tessaline: ") + errorBoxText(message) + QLatin1Char('\n');
}
