#ifndef TEXTREADING_H
#define TEXTREADING_H

// Texts read as the program reads a pasted, dropped or piped one, for the
// suites and the fuzz target. Header only and QtCore only, as the fuzz
// target links nothing else.

#include "forms/textpicture.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

// A text given `step` bytes at a time, as a pipe may give it, or `first`
// bytes first when given, so that the reader's first buffer ends there; of
// a length not told beforehand.
class Trickle final : public MimeEncoder::Source
{
public:
    Trickle(const QByteArray &text, qsizetype step, qsizetype first = 0)
        : m_text(text)
        , m_step(step)
        , m_first(first)
    {}
    qint64 sizeHint() const override { return 0; }
    qsizetype read(char *buffer, qsizetype size) override
    {
        const qsizetype piece = m_at == 0 && m_first > 0 ? m_first : m_step;
        const qsizetype got = std::min({size, piece, m_text.size() - m_at});
        std::memcpy(buffer, m_text.constData() + m_at, std::size_t(got));
        m_at += got;
        return got;
    }

private:
    QByteArray m_text;
    qsizetype m_step;
    qsizetype m_first;
    qsizetype m_at = 0;
};

// The picture a text holds, or the message it was refused with.
struct TextRead
{
    QByteArray type;
    QByteArray bytes;
    // Null unless the text was refused.
    QString error;

    bool refused() const { return !error.isNull(); }
};

// Reads the text of `source`.
inline TextRead readText(Trickle &source, const TextSubject &subject = TextSubject::pasted())
{
    TextRead read;
    try {
        TextPicture picture(source, subject);
        read.type = picture.imageType();
        char buffer[100];
        while (const qsizetype got = picture.read(buffer, sizeof buffer))
            read.bytes.append(buffer, got);
    } catch (const TextError &error) {
        read.error = error.message();
    }
    return read;
}

// Reads `text` from a source that gives it `step` bytes at a time.
inline TextRead readText(const QByteArray &text, qsizetype step,
                         const TextSubject &subject = TextSubject::pasted())
{
    Trickle source(text, step);
    return readText(source, subject);
}

#endif // TEXTREADING_H
