#ifndef MIMEENCODER_H
#define MIMEENCODER_H

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

class FileReplacement;
class PictureFile;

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

// The converter's Base64 encoder: every remaining byte of an open file,
// streamed through a small buffer that is used again, encoded into one
// buffer of its final size. Nothing is cut short, however large the file,
// unless it passes the limit. The text may be framed by `before` and
// `after` in the same buffer, so that a form built around it costs no
// second copy.
class MimeEncoder
{
public:
    MimeEncoder();
    ~MimeEncoder();

    // When `copy` is given, the framed text is handed to it as it is made,
    // and it has written all of it by the time this returns.
    // Throws FileReadError or std::bad_alloc.
    EncodedStream encode(PictureFile &stream, QByteArrayView before, QByteArrayView after,
                         qsizetype textLimit, FileReplacement *copy = nullptr);
    // Throws std::bad_alloc.
    QByteArray encode(const QByteArray &bytes, QByteArrayView before = {},
                      QByteArrayView after = {}) const;

private:
    std::unique_ptr<char[]> m_readBuffer;
};

#endif // MIMEENCODER_H
