#ifndef DATAURL_H
#define DATAURL_H

#include "forms/placeddecoder.h"
#include "forms/textstretch.h"
#include "messages/texterrors.h"

#include <QByteArray>

// A data: URL's own reading, as browsers fetch one, of what the URL parser
// leaves after "data:": its type and parameters up to the first comma, a
// last ";base64" (spaces allowed before it), then the data percent-decoded,
// and for Base64 decoded by the forgiving rules, into the picture's bytes.
class DataUrl final : public StretchSink
{
public:
    // The picture's bytes are added to `picture`.
    DataUrl(const TextSubject &subject, TextPlaces &places, QByteArray &picture);

    // Throws TextError: a type that is no picture's, a fault in the Base64.
    void take(const Stretch &stretch) override;
    // The URL has ended: throws TextError when it has no comma or no data.
    void end();

    bool hasType() const { return m_state != State::Header; }
    // The subtype after "image/", its escapes decoded.
    const QByteArray &imageType() const { return m_imageType; }

private:
    // Where percent-decoded bytes go: the picture itself, or its Base64.
    class Appender final : public StretchSink
    {
    public:
        explicit Appender(QByteArray &picture)
            : m_picture(picture)
        {}
        void take(const Stretch &stretch) override;
        qint64 written() const { return m_written; }

    private:
        QByteArray &m_picture;
        qint64 m_written = 0;
    };

    void takeHeader(const Stretch &stretch);
    void readType();
    void takeEscaped(const Stretch &stretch);
    void releaseEscape();
    StretchSink &decoded();

    enum class State { Header, Base64, PercentEncoded };
    State m_state = State::Header;
    QByteArray m_header;
    QByteArray m_imageType;
    PlacedDecoder m_base64;
    Appender m_appender;
    // A "%" and the hex digit after it, held until the next byte, with the
    // place of the "%".
    QByteArray m_escape;
    qint64 m_escapeAt = 0;
};

#endif // DATAURL_H
