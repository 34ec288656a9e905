#ifndef TEXTPICTURE_H
#define TEXTPICTURE_H

#include "encoding/memorysource.h"
#include "encoding/mimeencoder.h"
#include "messages/texterrors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

// The picture a text holds, read as the text comes, in constant memory:
//
// - bare Base64, the whole text, its type shown by its first bytes; a text
//   is taken as bare Base64 when its first 128 KiB, or all of it, hold
//   nothing but Base64 and whitespace;
// - or exactly one data URI, alone or where the program's forms and the
//   web put one: in a quoted attribute (a srcset's descriptors end it), an
//   unquoted one, CSS's url(), a Markdown link or image, an autolink
//   <data:...>; read as a browser reads it, in its order: what holds it
//   decodes its own escapes and references (SnippetContext), then the URL
//   parser's rules apply (UrlInput), then the data URL's (DataUrl), each
//   byte of the text through each once.
//
// A text that holds no picture is refused with a TextError that says what
// is wrong and where, naming the text as its subject says: as soon as the
// fault is read. A text is never more than a text: a NUL or other control
// byte before any data URI ends the search for one.
class TextPicture final : public MimeEncoder::Source
{
public:
    // Reads `text` as far as the picture's type. The source must outlive
    // this object. Throws TextError.
    TextPicture(MimeEncoder::Source &text, const TextSubject &subject);
    // A text held whole, read once through first, so that every fault is
    // found, and the picture's length known, before anything is taken:
    // sizeHint() is then exact. Throws TextError or std::bad_alloc.
    TextPicture(const QByteArray &text, const TextSubject &subject);
    ~TextPicture();
    TextPicture(const TextPicture &) = delete;
    TextPicture &operator=(const TextPicture &) = delete;

    // The subtype after "image/": as the data URI names it, or the one
    // conventional for what bare Base64's bytes show.
    const QByteArray &imageType() const;

    // The picture's bytes, as the text is read; a fault found meanwhile
    // throws TextError. 0 at the end, once the rest of the text is known
    // to hold no other data URI.
    qint64 sizeHint() const override { return m_length; }
    qsizetype read(char *buffer, qsizetype size) override;

private:
    class Reader;
    std::optional<MemorySource> m_memory;
    std::unique_ptr<Reader> m_reader;
    qint64 m_length = 0;
};

#endif // TEXTPICTURE_H
