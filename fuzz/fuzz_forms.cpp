// Fuzzes every encoder path and the three output forms. The input is a
// picture's type up to the first NUL byte, then the picture's bytes.

#include "base64.h"
#include "mimeencoder.h"
#include "outputforms.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_forms: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

bool isTypeByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '+' || c == '_' || c == '%';
}

// The type as it stands in a form, which must never end the attribute or
// the CSS string it sits in.
void checkFramedType(const QByteArray &form, const QByteArray &start, const QByteArray &type)
{
    check(form.startsWith(start), "form does not start as it should");
    const qsizetype end = form.indexOf(";base64,", start.size());
    check(end >= 0, "form has no ;base64,");
    const QByteArray escaped = form.mid(start.size(), end - start.size());
    for (const char c : escaped)
        check(isTypeByte(c), "a byte of the type could end its string");
    check(QByteArray::fromPercentEncoding(escaped) == type, "escaped type does not decode back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *text = reinterpret_cast<const char *>(data);
    const auto *nul = static_cast<const char *>(std::memchr(text, 0, size));
    const QByteArray type = nul ? QByteArray(text, nul - text) : QByteArray();
    const QByteArray bytes = nul ? QByteArray(nul + 1, qsizetype(size) - (nul - text) - 1)
                                 : QByteArray(text, qsizetype(size));
    const std::size_t n = std::size_t(bytes.size());
    const std::size_t length = (n + 2) / 3 * 4;
    check(base64::encodedLength(n) == length, "wrong encoded length");

    QByteArray reference;
    for (const base64::Path &path : base64::availablePaths()) {
        // Exactly the encoded size, so that the sanitizer sees any stray write.
        QByteArray out(qsizetype(length), Qt::Uninitialized);
        path.encode(reinterpret_cast<const unsigned char *>(bytes.constData()), n, out.data());
        if (reference.isNull())
            reference = out;
        check(out == reference, path.name);
        const auto decoded =
            QByteArray::fromBase64Encoding(out, QByteArray::AbortOnBase64DecodingErrors);
        check(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok,
              "output is not Base64");
        check(decoded.decoded == bytes, "output does not decode to the input");
    }
    if (reference.isNull())
        fail("no encoder path");

    const QByteArray plain = MimeEncoder().encode(bytes);
    check(plain == reference, "encoder differs from its paths");
    const QByteArray html = composeHtmlForm(type, plain);
    const QByteArray framed = MimeEncoder().encode(bytes, htmlFormStart(type), htmlFormEnd);
    check(html == framed, "HTML form built two ways differs");
    checkFramedType(html, "<img src=\"data:image/", type);
    check(html.endsWith(";base64," + plain + "\">"), "HTML form ends wrongly");
    check(html.count('"') == 2 && html.count('<') == 1 && html.count('>') == 1,
          "HTML form has markup of its own");

    const QByteArray css = composeCssForm(type, plain);
    checkFramedType(css, "background-image:url(\"data:image/", type);
    check(css.endsWith(";base64," + plain + "\")"), "CSS form ends wrongly");
    check(css.count('"') == 2 && css.count('(') == 1 && css.count(')') == 1,
          "CSS form has syntax of its own");
    return 0;
}
