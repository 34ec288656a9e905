#ifndef MIMEENCODER_H
#define MIMEENCODER_H

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// What the encoder made of a stream: its Base64 text framed by `before`
// and `after` in one buffer, or, when the text alone would be longer than
// the limit it was given, only the text's length: the stream was then not
// read past that point.
struct EncodedStream
{
    QByteArray framed;
    qsizetype textLength = 0;
    bool tooLong = false;
};

// The converter's Base64 encoder: every remaining byte of a source,
// streamed through a small buffer that is used again, encoded into one
// buffer of its final size. Nothing is cut short, however large the
// source, unless it passes the limit. The text may be framed by `before`
// and `after` in the same buffer, so that a form built around it costs no
// second copy. It knows nothing of where the bytes come from or where the
// text goes: a Source gives the one, a Sink takes the other.
class MimeEncoder
{
public:
    // Where the bytes come from, such as a picture file.
    class Source
    {
    public:
        // The number of bytes the source expects to give; only a hint:
        // a source can give more or fewer.
        virtual qint64 sizeHint() const = 0;
        // Reads up to `size` bytes into `buffer`; 0 at the end. May throw
        // the source's own errors, which end the encoding.
        virtual qsizetype read(char *buffer, qsizetype size) = 0;

    protected:
        ~Source() = default;
    };

    // Where the framed text goes as it is made, such as a file written
    // alongside.
    class Sink
    {
    public:
        // The first `end` bytes at `data` are final. They stay where they
        // are until drain() has returned; `data` may differ from call to
        // call only with a drain() between. May throw the sink's own
        // errors, which end the encoding.
        virtual void extend(const char *data, qint64 end) = 0;
        // Returns once every byte handed over is taken.
        virtual void drain() = 0;

    protected:
        ~Sink() = default;
    };

    // Where a form goes piece by piece when it is never held whole, such
    // as standard output.
    class Output
    {
    public:
        // Takes `size` bytes at `data`, which stay there only for the call.
        // May throw the output's own errors, which end the streaming.
        virtual void write(const char *data, qsizetype size) = 0;

    protected:
        ~Output() = default;
    };

    MimeEncoder();
    ~MimeEncoder();

    // The length of the text of `bytes` bytes framed by `before` and
    // `after`.
    static qint64 framedLength(qint64 bytes, QByteArrayView before, QByteArrayView after);

    // When `sink` is given, the framed text is handed to it as it is made,
    // and it has taken all of it by the time this returns.
    // Throws what the source or the sink throws, or std::bad_alloc.
    EncodedStream encode(Source &source, QByteArrayView before, QByteArrayView after,
                         qsizetype textLimit, Sink *sink = nullptr);
    // Throws std::bad_alloc.
    QByteArray encode(const QByteArray &bytes, QByteArrayView before = {},
                      QByteArrayView after = {}) const;

    // The same framed text, handed to `output` a piece at a time as the
    // source is read, in constant memory whatever its size: no limit.
    // Throws what the source or the output throws, or std::bad_alloc.
    void stream(Source &source, QByteArrayView before, QByteArrayView after, Output &output);

private:
    char *readBuffer();

    std::unique_ptr<char[]> m_readBuffer;
    std::unique_ptr<char[]> m_textBuffer;
};

#endif // MIMEENCODER_H
