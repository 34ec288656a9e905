#include "forms/textpicture.h"

#include "forms/asciibytes.h"
#include "forms/dataurl.h"
#include "forms/picturetype.h"
#include "forms/placeddecoder.h"
#include "forms/snippetcontext.h"
#include "forms/textwindow.h"
#include "forms/urlinput.h"

#include <algorithm>
#include <cstring>

namespace {

// The first bytes that decide whether a text is bare Base64.
constexpr qsizetype bareWindow = qsizetype(128) << 10;
// A text held whole is read through this much at a time.
constexpr qsizetype readStep = qsizetype(1) << 20;

bool isBareByte(char c)
{
    return asciibytes::isAlphanumeric(c) || c == '+' || c == '/' || c == '=' ||
           asciibytes::isWhitespace(c);
}

// No text holds one: a NUL or another control byte, but whitespace.
bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !asciibytes::isWhitespace(c)) || byte == 0x7F;
}

} // namespace

// The reading of one text, in its parts: the window on the text, then
// either bare Base64 or, once a data URI is found, its context's reading,
// the URL parser's and the data URL's, each byte through each once.
class TextPicture::Reader final : public TextPlaces
{
public:
    Reader(MimeEncoder::Source &text, const TextSubject &subject);

    const QByteArray &imageType() const { return m_imageType; }
    qsizetype read(char *buffer, qsizetype size);
    qint64 characterNumber(qint64 at) override { return m_text.characterNumber(at); }
    QByteArrayView textBefore(qint64 at) const override { return m_text.keptBefore(at); }
    QString describedCharacterAt(qint64 at) override { return m_text.describedCharacterAt(at); }

private:
    // The data URI's reading, from its context to its picture's bytes.
    struct Uri
    {
        Uri(QByteArrayView before, const TextSubject &subject, TextPlaces &places,
            QByteArray &picture)
            : context(before, subject, places)
            , data(subject, places, picture)
            , input(data)
        {}
        SnippetContext context;
        DataUrl data;
        UrlInput input;
    };

    bool findUri();
    void step();
    void stepUri();

    const TextSubject m_subject;
    TextWindow m_text;
    QByteArray m_imageType;
    // The picture's bytes made and not yet read.
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
    std::unique_ptr<PlacedDecoder> m_bare;
    std::unique_ptr<Uri> m_uri;
    // The picture is whole; then the rest of the text is known to hold no
    // other data URI.
    bool m_pictureDone = false;
    bool m_done = false;
};

TextPicture::Reader::Reader(MimeEncoder::Source &text, const TextSubject &subject)
    : m_subject(subject)
    , m_text(text)
{
    // Its leading whitespace is nothing.
    while (m_text.fill(1)) {
        const QByteArrayView ahead = m_text.ahead();
        qsizetype blank = 0;
        while (blank < ahead.size() && asciibytes::isWhitespace(ahead[blank]))
            ++blank;
        m_text.skip(blank);
        if (m_text.available() > 0)
            break;
    }
    if (m_text.available() == 0)
        throw TextError::emptyText(m_subject);
    // Read as far as a byte that bare Base64 cannot hold, or the window's end.
    qsizetype scanned = 0;
    for (;;) {
        const QByteArrayView ahead = m_text.ahead();
        while (scanned < ahead.size() && isBareByte(ahead[scanned]))
            ++scanned;
        if (scanned < ahead.size() || m_text.ended() || scanned >= bareWindow)
            break;
        m_text.fill(ahead.size() + 1);
    }
    if (scanned >= bareWindow || scanned == m_text.available()) {
        // Bare Base64: its first bytes tell its type, and a fault among them
        // is told before anything else is done.
        m_bare = std::make_unique<PlacedDecoder>(m_subject, *this, m_pending);
        while (m_pending.size() < pictureSignatureLength && !m_pictureDone)
            step();
        m_imageType = pictureSubtypeOf(m_pending);
        if (m_imageType.isEmpty())
            throw TextError::unknownPicture(m_subject, knownPictureTypeNames());
        return;
    }

    // Not bare Base64: a data URI must be in it. Should none be, the text
    // is refused at its first fault as Base64.
    base64::StreamDecoder bare;
    QByteArray scratch(base64::StreamDecoder::mostDecoded(scanned + 1), Qt::Uninitialized);
    bare.add(m_text.ahead().first(scanned + 1), scratch.data());
    const qsizetype faultAt = qsizetype(bare.error().position);
    // The whole of the character it is, when it takes more bytes.
    m_text.fill(faultAt + 4);
    const QString described = describedCharacter(m_text.ahead(), faultAt, '\'');
    const qint64 number = m_text.characterNumber(m_text.position() + faultAt);
    if (!findUri())
        throw TextError::notBase64(m_subject, described, number, false);
    // What stands before the URI tells what holds it.
    m_uri = std::make_unique<Uri>(m_text.behind().chopped(5), m_subject, *this, m_pending);
    while (!m_uri->data.hasType())
        stepUri();
    m_imageType = m_uri->data.imageType();
}

// Reads on to just past the next "data:"; false when the text ends, or
// holds a control byte, first.
bool TextPicture::Reader::findUri()
{
    while (m_text.fill(1)) {
        const QByteArrayView behind = m_text.behind();
        const QByteArrayView ahead = m_text.ahead();
        for (qsizetype at = 0; at < ahead.size(); ++at) {
            const char c = ahead[at];
            if (isControl(c)) {
                m_text.skip(at);
                return false;
            }
            if (c != ':')
                continue;
            // "data" before it, at the text's start or after another scheme's end.
            const qsizetype start = behind.size() + at - 4;
            const char *const kept = behind.data();
            if (start >= 0 &&
                QByteArrayView(kept + start, 4).compare("data", Qt::CaseInsensitive) == 0 &&
                (m_text.position() + at == 4 ||
                 (start > 0 && !asciibytes::isSchemeByte(kept[start - 1])))) {
                m_text.skip(at + 1);
                return true;
            }
        }
        m_text.skip(ahead.size());
    }
    return false;
}

// The URI's next bytes through its context, or the end of what holds it.
void TextPicture::Reader::stepUri()
{
    if (!m_text.fill(1)) {
        m_uri->context.finish(m_uri->input);
    } else {
        m_text.skip(m_uri->context.read(m_text.ahead(), m_text.position(), m_uri->input));
        if (!m_uri->context.closed())
            return;
    }
    m_uri->input.end();
    m_uri->data.end();
    m_pictureDone = true;
}

// Reads on: a piece of the picture, or, once it is whole, the rest of the
// text, which must hold no other data URI.
void TextPicture::Reader::step()
{
    if (m_pictureDone) {
        if (m_uri && findUri())
            throw TextError::severalUris(m_subject);
        m_done = true;
    } else if (m_uri) {
        stepUri();
    } else if (m_text.fill(1)) {
        m_bare->take({m_text.ahead(), m_text.position(), true});
        m_text.skip(m_text.available());
    } else {
        m_bare->finish();
        m_pictureDone = true;
    }
}

qsizetype TextPicture::Reader::read(char *buffer, qsizetype size)
{
    while (m_pendingAt == m_pending.size() && !m_done) {
        m_pending.clear();
        m_pendingAt = 0;
        step();
    }
    const qsizetype got = std::min(size, m_pending.size() - m_pendingAt);
    std::memcpy(buffer, m_pending.constData() + m_pendingAt, std::size_t(got));
    m_pendingAt += got;
    return got;
}

TextPicture::TextPicture(MimeEncoder::Source &text, const TextSubject &subject)
    : m_reader(std::make_unique<Reader>(text, subject))
{}

TextPicture::TextPicture(const QByteArray &text, const TextSubject &subject)
{
    {
        MemorySource first(text);
        Reader whole(first, subject);
        QByteArray piece(readStep, Qt::Uninitialized);
        while (const qsizetype got = whole.read(piece.data(), piece.size()))
            m_length += got;
    }
    m_memory.emplace(text);
    m_reader = std::make_unique<Reader>(*m_memory, subject);
}

TextPicture::~TextPicture() = default;

const QByteArray &TextPicture::imageType() const
{
    return m_reader->imageType();
}

qsizetype TextPicture::read(char *buffer, qsizetype size)
{
    return m_reader->read(buffer, size);
}
