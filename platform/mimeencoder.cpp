/*
 * Encodes a picture's bytes as Base64 between two optional frames; the stream overload reads the
 * rest of the file and passes it to the other.
 */
#include "mimeencoder.h"

#include "base64.h"
#include "bigbuffer.h"
#include "picturefile.h"

#include <cstring>

QByteArray MimeEncoder::encode(PictureFile &stream, QByteArrayView before,
                               QByteArrayView after) const
{
    return encode(stream.readRemaining(), before, after);
}

QByteArray MimeEncoder::encode(const QByteArray &bytes, QByteArrayView before,
                               QByteArrayView after) const
{
    const std::size_t n = std::size_t(bytes.size());
    const std::size_t textSize = base64::encodedLength(n);
    // The buffer starts uninitialized, so the three pieces must fill it exactly: frames of 5 and 2
    // bytes around 3 input bytes take 5 + 4 + 2 = 11.
    QByteArray out =
        uninitializedBuffer(std::size_t(before.size()) + textSize + std::size_t(after.size()));
    char *at = out.data();
    // An empty view may hold a null pointer, which memcpy() must not get even for zero bytes.
    if (!before.isEmpty())
        std::memcpy(at, before.data(), std::size_t(before.size()));
    at += before.size();
    base64::encode(reinterpret_cast<const unsigned char *>(bytes.constData()), n, at);
    at += textSize;
    if (!after.isEmpty())
        std::memcpy(at, after.data(), std::size_t(after.size()));
    return out;
}
