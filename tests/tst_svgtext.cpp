/*
 * Checks how an SVG becomes a data URI made of text instead of Base64, in three steps that build
 * on each other. compact() compares the shortened markup, escapes() the percent-encoding, and
 * readsBack() joins both: it makes the whole URI, looks for bytes that could end it where it is
 * pasted, and reads it back from five kinds of text. The first two use literal pairs of input and
 * output; the last uses real SVG files and one block of all 256 byte values.
 */
#include "forms/svgtext.h"
#include "forms/textpicture.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Joins what the source hands out in pieces of at most 4096 bytes; a read of 0 bytes is taken as
// the end.
QByteArray readAll(MimeEncoder::Source &source)
{
    QByteArray all;
    char buffer[4096];
    while (const qsizetype got = source.read(buffer, sizeof buffer))
        all.append(buffer, got);
    return all;
}

// Where a URI's byte would end or change it in one of the places it is put:
// a double-quoted attribute, a srcset, a CSS url("…"), a Markdown link.
bool breaksSomewhere(QByteArrayView data, qsizetype at)
{
    const char c = data[at];
    // An HTML parser ends a style or script element at its end tag in upper or lower case, so
    // </Script counts like </script. The test is for "</s" alone, which also takes in </svg.
    if (c == '<' && data.sliced(at + 1).toByteArray().toLower().startsWith("/s"))
        return true;
    // Unsigned, so that a byte such as 0xC3 is 195 and falls in the range from 0x7F up, with DEL
    // and the rest of non-ASCII.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7F || c == '"' || c == '#' || c == '&' || c == '\\' ||
           c == '`';
}

} // namespace

// An SVG's data URI as its own compact text: what is made compact, what
// stays as written, how it is escaped, and that it reads back.
class TestSvgText : public QObject
{
    Q_OBJECT

private slots:
    void compact_data();
    void compact();
    void escapes_data();
    void escapes();
    void readsBack_data();
    void readsBack();
};

void TestSvgText::compact_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QByteArray>("compact");

    QTest::newRow("a UTF-8 declaration, comments and whitespace between elements go")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made -->\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <g>\n\t<rect/>\n  </g>\n"
                      "</svg>\n")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'><g><rect/></g></svg>");
    // The bytes that follow are in that encoding, so without the declaration a parser would read
    // them as UTF-8. Only the line break after it goes.
    QTest::newRow("a declaration of another encoding stays")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<svg/>")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg/>");
    QTest::newRow("a DOCTYPE without a subset goes")
        << QByteArray("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg/>")
        << QByteArray("<svg/>");
    QTest::newRow("tags: spaces, line breaks and double quotes")
        << QByteArray("<svg  width = \"1\"\n\theight='2' ><rect x=\"0\" /></svg >")
        << QByteArray("<svg width='1' height='2'><rect x='0'/></svg>");
    // Turning these quotes single would end the value at its first inner quote. The second
    // attribute is the mirror case and is already as short as it can be.
    QTest::newRow("a value holding ' keeps its double quotes")
        << QByteArray("<svg font-family=\"'A B', serif\" aria-label='say \"hi\"'/>")
        << QByteArray("<svg font-family=\"'A B', serif\" aria-label='say \"hi\"'/>");
    // \r\n counts as one line break and gives one space, not two.
    QTest::newRow("line breaks and tabs in a value: a space each, as a parser reads them")
        << QByteArray("<svg class=\"a\r\nb\tc\nd\"/>") << QByteArray("<svg class='a b c d'/>");
    // A comma is needed only where two numbers would run together: "2 7" becomes 2,7, but "0,-8"
    // becomes 0-8, as the sign already parts them. The minus in 1e-5 belongs to the number's
    // exponent and separates nothing.
    QTest::newRow("path data: commas between numbers, nothing by a command or a sign")
        << QByteArray("<svg><path d=\" M 2 7 L 10 5 l -3 -4 , 2 .5 z m 0,-8 1e-5 2 \"/></svg>")
        << QByteArray("<svg><path d='M2,7L10,5l-3-4,2,.5zm0-8,1e-5,2'/></svg>");
    // A renderer draws a path up to its first error, so the fault must neither move nor heal. "1
    // e5" must not become 1e5, which would be a valid number, and the doubled comma stays doubled.
    QTest::newRow("path data that is wrong stays wrong in the same place")
        << QByteArray("<svg><path d=\"M , 1 2 L 1 e5 3,,4\"/></svg>")
        << QByteArray("<svg><path d='M,1,2L1,e5,3,,4'/></svg>");
    QTest::newRow("path data holding anything else stays")
        << QByteArray("<svg><path d=\"M 1 2 calc(3)\"/></svg>")
        << QByteArray("<svg><path d='M 1 2 calc(3)'/></svg>");
    // Unlike in path data, a comma is kept before a minus sign here: "0 -8" becomes 0,-8 and not
    // 0-8.
    QTest::newRow("points and viewBox: commas, signs kept apart")
        << QByteArray("<svg viewBox=\"0 -8 24 24\"><polygon points=\"1 2, 3 -4\"/></svg>")
        << QByteArray("<svg viewBox='0,-8,24,24'><polygon points='1,2,3,-4'/></svg>");
    QTest::newRow("d on another element is not path data")
        << QByteArray("<svg><glyph d=\"M 1 2\"/></svg>")
        << QByteArray("<svg><glyph d='M 1 2'/></svg>");
    // The line breaks around the text element go, but inside it, and in the tspan within it,
    // whitespace can be drawn and has to stay.
    QTest::newRow("text content stays, spaces and line breaks too")
        << QByteArray("<svg>\n<text x=\"1\">\n  a  b\n  <tspan> c </tspan>\n</text>\n</svg>")
        << QByteArray("<svg><text x='1'>\n  a  b\n  <tspan> c </tspan>\n</text></svg>");
    // Applies to the g that carries the attribute and to what is in it; the line breaks before and
    // after that g still go.
    QTest::newRow("under xml:space=\"preserve\" whitespace stays")
        << QByteArray("<svg>\n<g xml:space=\"preserve\">  <rect/>\n</g>\n</svg>")
        << QByteArray("<svg><g xml:space='preserve'>  <rect/>\n</g></svg>");
    QTest::newRow("CDATA stays as written")
        << QByteArray("<svg><g><![CDATA[ a  > \"b\" ]]></g></svg>")
        << QByteArray("<svg><g><![CDATA[ a  > \"b\" ]]></g></svg>");
    QTest::newRow("a style element stays as written, comments in it too")
        << QByteArray("<svg>\n<style>\n .a { fill: red }\n<!-- x -->\n</style>\n</svg>")
        << QByteArray("<svg><style>\n .a { fill: red }\n<!-- x -->\n</style></svg>");
    QTest::newRow("a title, a description and foreign HTML stay")
        << QByteArray("<svg><title> A  B </title><desc>\n c </desc>"
                      "<foreignObject>\n <p> d </p>\n</foreignObject></svg>")
        << QByteArray("<svg><title> A  B </title><desc>\n c </desc>"
                      "<foreignObject>\n <p> d </p>\n</foreignObject></svg>");
    // With its space, <g> </g> does not match g:empty. Dropping the space would make it match and
    // change what the rule applies to, so all whitespace between elements is kept.
    QTest::newRow("a style that could see whitespace keeps it")
        << QByteArray("<svg>\n<style>g:empty{fill:red}</style>\n<g> </g>\n</svg>")
        << QByteArray("<svg>\n<style>g:empty{fill:red}</style>\n<g> </g>\n</svg>");
    // Decoding &#10; would leave a raw line break, which a parser reads as a space in an
    // attribute, so the value would change.
    QTest::newRow("entities and character references stay")
        << QByteArray("<svg><text a=\"&amp;&#10;\">&lt;&#x4E2D;</text></svg>")
        << QByteArray("<svg><text a='&amp;&#10;'>&lt;&#x4E2D;</text></svg>");
    QTest::newRow("an & in a comment is no entity")
        << QByteArray("<!-- ?a=1&b=2 -->\n<svg/>") << QByteArray("<svg/>");

    // Files this reading does not fully understand stay whole.
    const QByteArray subset = "<!DOCTYPE svg [ <!ENTITY c \"red\"> ]>\n<svg fill=\"&c;\"/>";
    // The entity c is defined only inside the DOCTYPE. Without it &c; would mean nothing and the
    // file would no longer parse.
    QTest::newRow("a DOCTYPE with an internal subset: all of it stays") << subset << subset;
    const QByteArray entity = "<svg>\n<text>&nbsp;</text>\n</svg>";
    // XML itself knows only amp, lt, gt, quot and apos; nbsp comes from HTML.
    QTest::newRow("an entity of its own: all of it stays") << entity << entity;
    const QByteArray script = "<svg>\n<script>1</script>\n</svg>";
    QTest::newRow("a script: all of it stays") << script << script;
    const QByteArray unclosed = "<svg>\n<g>\n</svg>";
    QTest::newRow("not well formed: all of it stays") << unclosed << unclosed;
    const QByteArray twoRoots = "<svg/>\n<svg/>";
    QTest::newRow("two roots: all of it stays") << twoRoots << twoRoots;
    const QByteArray notSvg = "\x89PNG\r\n\x1A\n";
    QTest::newRow("no XML at all: all of it stays") << notSvg << notSvg;
}

void TestSvgText::compact()
{
    QFETCH(QByteArray, svg);
    QFETCH(QByteArray, compact);
    QCOMPARE(compactSvgText(svg), compact);
}

void TestSvgText::escapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");
    // The % has to be escaped as well. Left raw, a text that already holds something like %23
    // would be read back as #.
    QTest::newRow("% # & \\ ` and double quotes")
        << QByteArray("%#&\\`\"") << QByteArray("%25%23%26%5C%60%22");
    QTest::newRow("spaces, for a srcset, and controls")
        << QByteArray("a b\t\n\r\x7f\x01") << QByteArray("a%20b%09%0A%0D%7F%01");
    // The length is given because a C string would end at the NUL and leave the input empty.
    QTest::newRow("a NUL") << QByteArray("\0", 1) << QByteArray("%00");
    QTest::newRow("non-ASCII as its UTF-8 bytes")
        << QByteArray("\xC3\xA9\xE4\xB8\xAD") << QByteArray("%C3%A9%E4%B8%AD");
    QTest::newRow("what browsers and CSS take as it is")
        << QByteArray("<svg a='1'>?=;:/,.+*!$@[]{}|^~-_</g>")
        << QByteArray("<svg%20a='1'>?=;:/,.+*!$@[]{}|^~-_</g>");
    // Only < followed by / and s is escaped, in either case. The opening <style> and the bare <s
    // at the end stay as they are.
    QTest::newRow("an end tag that would end a page's style or script element")
        << QByteArray("<style></style></Script></svg><s")
        << QByteArray("<style>%3C/style>%3C/Script>%3C/svg><s");
    QTest::newRow("parentheses that balance stay")
        << QByteArray("url(#a) rgb((1))") << QByteArray("url(%23a)%20rgb((1))");
    // After "(a)" the next ) closes nothing, so balance is lost. All four parentheses are then
    // escaped, including the pair that did match.
    QTest::newRow("parentheses that do not balance are all escaped")
        << QByteArray("(a)) (") << QByteArray("%28a%29%29%20%28");
    // Equal numbers of each are not enough: the order counts too, as a Markdown link would end at
    // the first ).
    QTest::newRow("one closed before it opens") << QByteArray(")(") << QByteArray("%29%28");
}

void TestSvgText::escapes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QCOMPARE(percentEncodedSvgText(text), escaped);
}

void TestSvgText::readsBack_data()
{
    QTest::addColumn<QByteArray>("svg");
    // The project's own pictures, made in the styles real tools write.
    const QDir set(QStringLiteral(TESSALINE_SVG_SET));
    const QStringList names = set.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // A wrong path or an empty folder would otherwise add no file rows, and the test would pass
    // without having read a picture.
    QVERIFY(names.size() >= 10);
    for (const QString &name : names) {
        QFile file(set.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
    // No SVG at all, so compactSvgText() keeps it whole, and the escaping alone has to carry all
    // 256 values there and back. The counter is an int because an unsigned char would wrap at 255
    // and never end the loop.
    QTest::newRow("every byte value once") << [] {
        QByteArray all;
        for (int byte = 0; byte < 256; ++byte)
            all += char(byte);
        return all;
    }();
}

// The program's own reader of pasted text gives back the compact text, and
// nothing in the URI could end it where it is put.
void TestSvgText::readsBack()
{
    QFETCH(QByteArray, svg);
    const QByteArray uri = svgTextDataUri(svg);
    QVERIFY(uri.startsWith("data:image/svg+xml,"));
    const QByteArray data = uri.mid(svgTextUriStart.size());
    // Only the part after the URI's fixed start is checked, byte by byte; a failure names the
    // offending byte in hex, such as 0x22 for a double quote.
    for (qsizetype at = 0; at < data.size(); ++at) {
        QVERIFY2(!breaksSomewhere(data, at),
                 qPrintable(QStringLiteral("raw byte 0x%1").arg(uchar(data[at]), 0, 16)));
    }

    // In every form it is put in.
    for (const QByteArray &text :
         {uri, "<img src=\"" + uri + "\">", "<img srcset=\"" + uri + " 2x\">",
          "background-image:url(\"" + uri + "\")", "![logo](" + uri + ")"}) {
        TextPicture picture(text, TextSubject::pasted());
        QCOMPARE(picture.imageType(), QByteArray("svg+xml"));
        // Compared with the compact text and not with the file, because what was left out when
        // compacting cannot come back.
        QCOMPARE(readAll(picture), compactSvgText(svg));
    }
}

// Creates no application object: these tests work on byte arrays and files and need no event loop.
QTEST_APPLESS_MAIN(TestSvgText)
#include "tst_svgtext.moc"
