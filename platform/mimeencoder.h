#ifndef MIMEENCODER_H
#define MIMEENCODER_H

#include <QByteArray>

class PictureFile;

// The converter's Base64 encoder: every remaining byte of an open file,
// read in one pass into one buffer, encoded into one buffer of its final
// size. Nothing is cut short, however large the file.
class MimeEncoder
{
public:
    // Throws FileReadError or std::bad_alloc.
    QByteArray encode(PictureFile &stream) const;
};

#endif // MIMEENCODER_H
