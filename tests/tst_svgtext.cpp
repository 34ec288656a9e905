/*
 * Checks how an SVG is turned into a percent-encoded data URI and back. Tables of input and
 * expected bytes drive the compaction and the escaping separately, then whole URIs are scanned for
 * bytes that could break them, placed in several kinds of pasted text and read back through
 * TextPicture. A last pair checks the choice between that text form and Base64. The tests share no
 * state; each gets its data through QFETCH from the function of the same name ending in _data.
 */
#include "forms/outputforms.h"
#include "forms/svgtext.h"
#include "forms/textpicture.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Drains the source in pieces of up to 4096 bytes until a read returns 0, so the picture is used
// up afterwards.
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
    // The caller must pass an index inside data. A "<" as the last byte is fine: the slice after
    // it is empty and cannot start with "/s".
    const char c = data[at];
    if (c == '<' && data.sliced(at + 1).toByteArray().toLower().startsWith("/s"))
        return true;
    // Plain char may be signed; as unsigned, a byte such as 0xC3 is 195 and is caught by the upper
    // bound.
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
    // Qt Test pairs each slot with its _data slot by name, so renaming one without the other
    // leaves the test without its rows.
    void compact_data();
    void compact();
    void escapes_data();
    void escapes();
    void readsBack_data();
    void readsBack();
    void neverLongerThanBase64_data();
    void neverLongerThanBase64();
};

// Each row streams the input first and the expected bytes second, in the order the columns are
// added.
void TestSvgText::compact_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QByteArray>("compact");
    // The root's namespace, as written and as compacted.
    const QByteArray ns = " xmlns=\"http://www.w3.org/2000/svg\"";
    // Single quotes, because a double quote takes three bytes as %22 once escaped while a single
    // quote stays one byte.
    const QByteArray nsCompact = " xmlns='http://www.w3.org/2000/svg'";

    // The three leading bytes are a UTF-8 byte order mark, which goes along with the declaration.
    QTest::newRow("a UTF-8 declaration, comments and whitespace between elements go")
        << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made -->\n<svg" + ns +
               ">\n  <g>\n\t<rect/>\n  </g>\n</svg>\n"
        << "<svg" + nsCompact + "><g><rect/></g></svg>";
    QTest::newRow("a declaration read as XML reads it: spaces around =")
        << "<?xml version = '1.0' encoding = \"utf-8\" standalone = \"no\" ?>\n<svg" + ns + "/>"
        << "<svg" + nsCompact + "/>";
    QTest::newRow("a DOCTYPE without a subset goes")
        << "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
           "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg" +
               ns + "/>"
        << "<svg" + nsCompact + "/>";
    QTest::newRow("tags: spaces, line breaks and double quotes")
        << "<svg " + ns + " width = \"1\"\n\theight='2' ><rect x=\"0\" /></svg >"
        << "<svg" + nsCompact + " width='1' height='2'><rect x='0'/></svg>";
    // The first value holds single quotes, so requoting it would end it early. The second holds
    // double quotes and was already in single ones.
    QTest::newRow("a value holding ' keeps its double quotes")
        << "<svg" + ns + " font-family=\"'A B', serif\" aria-label='say \"hi\"'/>"
        << "<svg" + nsCompact + " font-family=\"'A B', serif\" aria-label='say \"hi\"'/>";
    // A carriage return and line feed pair counts as one line break, so between a and b there is
    // one space, not two.
    QTest::newRow("line breaks and tabs in a value: a space each, as a parser reads them")
        << "<svg" + ns + " class=\"a\r\nb\tc\nd\"/>"
        << "<svg" + nsCompact + " class='a b c d'/>";
    // The comma before .5 has to stay, as "2.5" would be one number. "0,-8" shrinks to "0-8"
    // because the sign already separates, while the minus in 1e-5 belongs to its number and splits
    // nothing.
    QTest::newRow("path data: commas between numbers, nothing by a command or a sign")
        << "<svg" + ns + "><path d=\" M 2 7 L 10 5 l -3 -4 , 2 .5 z m 0,-8 1e-5 2 \"/></svg>"
        << "<svg" + nsCompact + "><path d='M2,7L10,5l-3-4,2,.5zm0-8,1e-5,2'/></svg>";
    // A path is drawn up to its first error, so compaction must not repair one: "1 e5" becomes
    // "1,e5" and never "1e5", which would be a valid number, and the doubled comma survives.
    QTest::newRow("path data that is wrong stays wrong in the same place")
        << "<svg" + ns + "><path d=\"M , 1 2 L 1 e5 3,,4\"/></svg>"
        << "<svg" + nsCompact + "><path d='M,1,2L1,e5,3,,4'/></svg>";
    QTest::newRow("path data holding anything else stays")
        << "<svg" + ns + "><path d=\"M 1 2 calc(3)\"/></svg>"
        << "<svg" + nsCompact + "><path d='M 1 2 calc(3)'/></svg>";
    // Unlike in path data, a comma stays before a minus here: "0 -8" gives "0,-8", not "0-8".
    QTest::newRow("points and viewBox: commas, signs kept apart")
        << "<svg" + ns + " viewBox=\"0 -8 24 24\"><polygon points=\"1 2, 3 -4\"/></svg>"
        << "<svg" + nsCompact + " viewBox='0,-8,24,24'><polygon points='1,2,3,-4'/></svg>";
    QTest::newRow("d on another element is not path data")
        << "<svg" + ns + "><glyph d=\"M 1 2\"/></svg>"
        << "<svg" + nsCompact + "><glyph d='M 1 2'/></svg>";
    // Only the line breaks outside the text element go. Inside it even whitespace next to a tspan
    // can show as a space between words.
    QTest::newRow("text content stays, spaces and line breaks too")
        << "<svg" + ns + ">\n<text x=\"1\">\n  a  b\n  <tspan> c </tspan>\n</text>\n</svg>"
        << "<svg" + nsCompact + "><text x='1'>\n  a  b\n  <tspan> c </tspan>\n</text></svg>";
    // The attribute covers only its own element's content, so the line breaks before and after the
    // g still go.
    QTest::newRow("under xml:space=\"preserve\" whitespace stays")
        << "<svg" + ns + ">\n<g xml:space=\"preserve\">  <rect/>\n</g>\n</svg>"
        << "<svg" + nsCompact + "><g xml:space='preserve'>  <rect/>\n</g></svg>";
    QTest::newRow("CDATA stays as written")
        << "<svg" + ns + "><g><![CDATA[ a  > \"b\" ]]></g></svg>"
        << "<svg" + nsCompact + "><g><![CDATA[ a  > \"b\" ]]></g></svg>";
    QTest::newRow("a style element stays as written, comments in it too")
        << "<svg" + ns + ">\n<style>\n .a { fill: red }\n<!-- x -->\n</style>\n</svg>"
        << "<svg" + nsCompact + "><style>\n .a { fill: red }\n<!-- x -->\n</style></svg>";
    QTest::newRow("a title, a description and foreign HTML stay")
        << "<svg" + ns +
               "><title> A  B </title><desc>\n c </desc>"
               "<foreignObject>\n <p> d </p>\n</foreignObject></svg>"
        << "<svg" + nsCompact +
               "><title> A  B </title><desc>\n c </desc>"
               "<foreignObject>\n <p> d </p>\n</foreignObject></svg>";
    // Turning &#10; into a real line break would change the value, since a parser reads a raw line
    // break in an attribute as a space.
    QTest::newRow("entities and character references stay")
        << "<svg" + ns + "><text a=\"&amp;&#10;\">&lt;&#x4E2D;</text></svg>"
        << "<svg" + nsCompact + "><text a='&amp;&#10;'>&lt;&#x4E2D;</text></svg>";
    QTest::newRow("an & in a comment is no entity") << "<!-- ?a=1&b=2 -->\n<svg" + ns + "/>"
                                                    << "<svg" + nsCompact + "/>";

    // Elements are known by their namespace, not their prefix.
    QTest::newRow("svg:text keeps the space between its words")
        << QByteArray("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">\n<svg:text>"
                      "<svg:tspan>AB</svg:tspan> <svg:tspan>CD</svg:tspan></svg:text>\n</svg:svg>")
        << QByteArray("<svg:svg xmlns:svg='http://www.w3.org/2000/svg'><svg:text>"
                      "<svg:tspan>AB</svg:tspan> <svg:tspan>CD</svg:tspan></svg:text></svg:svg>");
    QTest::newRow("s:foreignObject keeps its HTML as written")
        << "<svg" + ns +
               " xmlns:s=\"http://www.w3.org/2000/svg\">\n<s:foreignObject><p "
               "xmlns=\"http://www.w3.org/1999/xhtml\"><b>AB</b> <b>CD</b></p></s:foreignObject>"
               "\n</svg>"
        << "<svg" + nsCompact +
               " xmlns:s='http://www.w3.org/2000/svg'><s:foreignObject><p "
               "xmlns='http://www.w3.org/1999/xhtml'><b>AB</b> <b>CD</b></p></s:foreignObject>"
               "</svg>";
    // The counterpart of the svg:text row: the local name is text, but urn:o is not the SVG
    // namespace, so the space inside goes.
    QTest::newRow("an element named text in another namespace renders nothing")
        << "<svg" + ns + " xmlns:o=\"urn:o\">\n<o:text> <o:a/> </o:text>\n</svg>"
        << "<svg" + nsCompact + " xmlns:o='urn:o'><o:text><o:a/></o:text></svg>";

    // Selectors as CSS reads them: whitespace stays where :empty could
    // tell it is there, however the selector is written.
    const QByteArray emptyAnyCase =
        "<svg" + ns + ">\n<style>g:EMPTY{fill:red}</style>\n<g> </g>\n</svg>";
    // A g holding a space does not match :empty. Dropping the space would make it match and turn
    // it red. Quotes are still compacted, as they do not affect the selector.
    QTest::newRow(":EMPTY in capitals sees whitespace")
        << emptyAnyCase
        << "<svg" + nsCompact + ">\n<style>g:EMPTY{fill:red}</style>\n<g> </g>\n</svg>";
    // In CSS \65 followed by a space is the letter e, and &#116; is t in XML, so the selector
    // reads g:empty although that word is nowhere in the file. A plain search of the bytes would
    // miss it.
    QTest::newRow(":empty escaped, after a comment, split by a reference")
        << "<svg" + ns + ">\n<style>g:/**/\\65 mp&#116;y{fill:red}</style>\n<g> </g>\n</svg>"
        << "<svg" + nsCompact +
               ">\n<style>g:/**/\\65 mp&#116;y{fill:red}</style>\n<g> </g>\n</svg>";
    QTest::newRow("a sheet it imports could hold :empty")
        << "<svg" + ns + ">\n<style>@IMPORT url(a.css);</style>\n<g> </g>\n</svg>"
        << "<svg" + nsCompact + ">\n<style>@IMPORT url(a.css);</style>\n<g> </g>\n</svg>";
    QTest::newRow("a class named empty is no :empty")
        << "<svg" + ns + ">\n<style>.empty{fill:red}</style>\n<g class=\"empty\"> </g>\n</svg>"
        << "<svg" + nsCompact + "><style>.empty{fill:red}</style><g class='empty'></g></svg>";

    // Files this reading does not fully understand stay whole.
    const auto whole = [](const char *name, const QByteArray &svg) {
        // The same bytes serve as input and expected output, so even the double quotes must
        // survive. Compaction is all or nothing for these files.
        QTest::newRow(name) << svg << svg;
    };
    // The entity's value is defined in the subset, so dropping the DOCTYPE would leave &c;
    // undefined.
    whole("a DOCTYPE with an internal subset",
          "<!DOCTYPE svg [ <!ENTITY c \"red\"> ]>\n<svg" + ns + " fill=\"&c;\"/>");
    // XML itself defines just amp, lt, gt, apos and quot; nbsp needs a DTD to declare it.
    whole("an entity of its own", "<svg" + ns + ">\n<text>&nbsp;</text>\n</svg>");
    whole("a script", "<svg" + ns + ">\n<script>1</script>\n</svg>");
    whole("a script under another prefix",
          "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\">\n<s:script>1</s:script>\n</s:svg>");
    whole("an event handler", "<svg" + ns + " onload=\"alert(1)\">\n<g/>\n</svg>");
    whole("not well formed: an element not closed", "<svg" + ns + ">\n<g>\n</svg>");
    whole("not well formed: two roots", "<svg" + ns + "/>\n<svg" + ns + "/>");
    // XML allows the declaration only at the very start of the file, so a single space before it
    // is an error.
    whole("not well formed: a space before the declaration",
          " <?xml version=\"1.0\"?>\n<svg" + ns + "/>");
    whole("not well formed: -- inside a comment", "<!-- a -- b -->\n<svg" + ns + "/>");
    whole("not well formed: a declaration without its version",
          "<?xml encoding=\"UTF-8\"?>\n<svg" + ns + "/>");
    whole("not well formed: a DOCTYPE missing its system literal",
          "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\">\n<svg" + ns + "/>");
    whole("not well formed: a prefix bound to no namespace", "<svg" + ns + ">\n<x:g/>\n</svg>");
    whole("not well formed: a control character in a comment", "<!-- \x01 -->\n<svg" + ns + "/>");
    whole("a declaration of another encoding",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<svg" + ns + "/>");
    whole("another encoding declared with spaces around =",
          "<?xml version=\"1.0\" encoding = \"ISO-8859-1\"?>\n<svg" + ns +
              ">\n<title>A B</title>\n</svg>");
    // 0xE9 followed by a space is no valid UTF-8 sequence, and without a declaration XML takes the
    // file as UTF-8.
    whole("not UTF-8 and declaring nothing", "<!-- caf\xE9 -->\n<svg" + ns + "/>");
    whole("XML 1.1", "<?xml version=\"1.1\"?>\n<svg" + ns + "/>");
    whole("a root in no namespace, which no browser shows", "<svg>\n<g/>\n</svg>");
    whole("no XML at all", "\x89PNG\r\n\x1A\n");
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
    // The QByteArray wrappers matter: Qt Test stores a bare literal as a QString, which would not
    // match the column's type. The percent sign must itself be escaped, or decoding could take it
    // for the start of an escape.
    QTest::newRow("% # & \\ ` and double quotes")
        << QByteArray("%#&\\`\"") << QByteArray("%25%23%26%5C%60%22");
    QTest::newRow("spaces, for a srcset, and controls")
        << QByteArray("a b\t\n\r\x7f\x01") << QByteArray("a%20b%09%0A%0D%7F%01");
    // The explicit length is needed, because the constructor would otherwise stop at the NUL and
    // give an empty array.
    QTest::newRow("a NUL") << QByteArray("\0", 1) << QByteArray("%00");
    QTest::newRow("non-ASCII as its UTF-8 bytes")
        << QByteArray("\xC3\xA9\xE4\xB8\xAD") << QByteArray("%C3%A9%E4%B8%AD");
    QTest::newRow("what browsers and CSS take as it is")
        << QByteArray("<svg a='1'>?=;:/,.+*!$@[]{}|^~-_</g>")
        << QByteArray("<svg%20a='1'>?=;:/,.+*!$@[]{}|^~-_</g>");
    // The match is on "</s" in any case, so </svg> is escaped too, while the opening <style> and
    // the final "<s" stay.
    QTest::newRow("an end tag that would end a page's style or script element")
        << QByteArray("<style></style></Script></svg><s")
        << QByteArray("<style>%3C/style>%3C/Script>%3C/svg><s");
    QTest::newRow("parentheses that balance stay")
        << QByteArray("url(#a) rgb((1))") << QByteArray("url(%23a)%20rgb((1))");
    QTest::newRow("parentheses that do not balance are all escaped")
        << QByteArray("(a)) (") << QByteArray("%28a%29%29%20%28");
    // Equal counts are not enough: the first parenthesis closes with none open, so both are
    // escaped.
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
    // A wrong or emptied folder would otherwise leave just the byte row below and still pass.
    QVERIFY(names.size() >= 10);
    for (const QString &name : names) {
        QFile file(set.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
    // This is no XML, so it tries the escaping on arbitrary binary input, NUL included.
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
    // Compaction and escaping both happen in this call, so the read-back below is compared with
    // the compact text, not with the file.
    const QByteArray uri = svgTextDataUri(svg);
    QVERIFY(uri.startsWith("data:image/svg+xml,"));
    const QByteArray data = uri.mid(svgTextUriStart.size());
    for (qsizetype at = 0; at < data.size(); ++at) {
        QVERIFY2(!breaksSomewhere(data, at),
                 qPrintable(QStringLiteral("raw byte 0x%1").arg(uchar(data[at]), 0, 16)));
    }

    // In every form it is put in.
    for (const QByteArray &text :
         {uri, "<img src=\"" + uri + "\">", "<img srcset=\"" + uri + " 2x\">",
          "background-image:url(\"" + uri + "\")", "![logo](" + uri + ")"}) {
        // A new picture for each form, since reading one uses it up. The surrounding markup has to
        // be recognised and stripped for the type and bytes to match.
        TextPicture picture(text, TextSubject::pasted());
        QCOMPARE(picture.imageType(), QByteArray("svg+xml"));
        QCOMPARE(readAll(picture), compactSvgText(svg));
    }
}

void TestSvgText::neverLongerThanBase64_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("asText");
    QTest::newRow("an icon: its compact text")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">\n"
                      "  <path d=\"M 2 2 L 14 2 L 14 14 L 2 14 Z\" fill=\"#232629\"/>\n</svg>\n")
        << true;
    // As icon themes write a colour scheme: a style element, kept as
    // written, whose indentation and "#" are escaped three bytes each.
    QByteArray scheme = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">\n"
                        "    <defs>\n        <style id=\"current-color-scheme\">\n";
    // Repeating the rule lets the indentation dominate: 30 spaces take 90 bytes as %20 but 40 in
    // Base64.
    for (const char *name : {"Text", "Background", "Highlight", "ViewText", "ButtonText"}) {
        scheme += QByteArray("            .ColorScheme-") + name +
                  " {\n                color:#232629;\n            }\n";
    }
    scheme += "        </style>\n    </defs>\n"
              "    <path class=\"ColorScheme-Text\" fill=\"currentColor\" d=\"M2 2h12v12H2z\"/>\n"
              "</svg>\n";
    QTest::newRow("a colour scheme indented in its style: Base64, the shorter") << scheme << false;
}

// The text where it is shorter, else the Base64 data URI, never longer.
void TestSvgText::neverLongerThanBase64()
{
    QFETCH(QByteArray, svg);
    QFETCH(bool, asText);
    const QByteArray base64 = composeForm(OutputForm::Uri, "svg", svg.toBase64());
    const QByteArray text = svgTextDataUri(svg);
    // Confirms that the row really is the case it claims, so that the next check tests the
    // intended branch. The comparison is strict, so a tie counts as Base64.
    QCOMPARE(text.size() < base64.size(), asText);
    QCOMPARE(svgDataUri(svg), asText ? text : base64);
}

// The appless main creates no application object; the tests run without an event loop.
QTEST_APPLESS_MAIN(TestSvgText)
#include "tst_svgtext.moc"
