#include "mimeencoder.h"

#include "base64.h"
#include "picturefile.h"

QByteArray MimeEncoder::encode(PictureFile &stream) const
{
    const QByteArray bytes = stream.readRemaining();
    return base64::encode(bytes);
}
