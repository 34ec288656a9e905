#ifndef MIMEENCODER_H
#define MIMEENCODER_H

#include <QByteArray>
#include <QByteArrayView>

class PictureFile;

// The converter's Base64 encoder: every remaining byte of an open file,
// read in one pass into one buffer, encoded into one buffer of its final
// size. Nothing is cut short, however large the file. The text may be
// framed by `before` and `after` in the same buffer, so that a form built
// around it costs no second copy.
class MimeEncoder
{
public:
    // Throws FileReadError or std::bad_alloc.
    QByteArray encode(PictureFile &stream, QByteArrayView before = {},
                      QByteArrayView after = {}) const;
    // Throws std::bad_alloc.
    QByteArray encode(const QByteArray &bytes, QByteArrayView before = {},
                      QByteArrayView after = {}) const;
};

#endif // MIMEENCODER_H
