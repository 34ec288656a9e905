/*
 * Pins down, byte for byte, the text made from a picture's type, its Base64 and its file name: an
 * HTML tag, CSS, Markdown, a bare data URI, a CSS rule or a page's icon. A _data function fills a
 * table, and the function of the same name runs once per row and fetches the columns by name, so
 * the names and C++ types in the two must agree. One table is also read back by the cmark program,
 * which has to be on the PATH. The functions share no state and can run in any order.
 */
#include "forms/outputforms.h"
#include "forms/picturetype.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The batch tables carry QList<EncodedPicture> as a column, which QTest stores by meta type. The
// macro specialises a Qt template, so it stands outside any namespace and ahead of the columns
// that use it.
Q_DECLARE_METATYPE(EncodedPicture)

class TestOutputForms : public QObject
{
    Q_OBJECT

private slots:
    void imageType_data();
    void imageType();
    void htmlForm_data();
    void htmlForm();
    void cssForm_data();
    void cssForm();
    void batchForms_data();
    void batchForms();
    void markdownForm_data();
    void markdownForm();
    void hostileTypesStayInsideTheString_data();
    void hostileTypesStayInsideTheString();
    void svgIsServedAsSvgXml_data();
    void svgIsServedAsSvgXml();
    void uriAndCssRule_data();
    void uriAndCssRule();
    void cssClassNames_data();
    void cssClassNames();
    void markdownAsCommonMarkReadsIt_data();
    void markdownAsCommonMarkReadsIt();
};

void TestOutputForms::imageType_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("upper case kept") << QByteArray("/p/photo.JPG") << QByteArray("JPG");
    QTest::newRow("jpeg") << QByteArray("/p/photo.jpeg") << QByteArray("jpeg");
    QTest::newRow("last dot wins") << QByteArray("/p/a.b.gif") << QByteArray("gif");
    QTest::newRow("no extension") << QByteArray("/p/scan") << QByteArray();
    // The only dot stands before the last slash. A search over the whole path would give
    // "pics/scan" as the type.
    QTest::newRow("dot in a folder name only") << QByteArray("/my.pics/scan") << QByteArray();
    // A leading dot counts like any other, so the type is "hidden" and the name in front of it is
    // empty. The class names below meet the same case with ".png" and fall back to "picture".
    QTest::newRow("hidden file's whole name")
        << QByteArray("/home/u/.hidden") << QByteArray("hidden");
    QTest::newRow("trailing dot") << QByteArray("/p/photo.") << QByteArray();
    QTest::newRow("backslash is an ordinary character")
        << QByteArray("/p/a.b\\c") << QByteArray("b\\c");
    QTest::newRow("colon is an ordinary character") << QByteArray("/p/a.b:c") << QByteArray("b:c");
    QTest::newRow("non-ASCII bytes kept") << QByteArray("/p/图.png图") << QByteArray("png图");
    QTest::newRow("bare name") << QByteArray("x.png") << QByteArray("png");
}

void TestOutputForms::imageType()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, type);
    QCOMPARE(imageTypeOf(fileName), type);
}

void TestOutputForms::htmlForm_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("png") << QByteArray("png") << QByteArray("QUJD")
                         << QByteArray("<img src=\"data:image/png;base64,QUJD\">");
    QTest::newRow("empty file") << QByteArray("png") << QByteArray()
                                << QByteArray("<img src=\"data:image/png;base64,\">");
    // An empty type leaves "image/" with nothing after it; no type is filled in.
    QTest::newRow("no extension") << QByteArray() << QByteArray("QQ==")
                                  << QByteArray("<img src=\"data:image/;base64,QQ==\">");
    QTest::newRow("jpg stays jpg, case kept")
        << QByteArray("JPG") << QByteArray("QQ==")
        << QByteArray("<img src=\"data:image/JPG;base64,QQ==\">");
    QTest::newRow("svg+xml kept") << QByteArray("svg+xml") << QByteArray()
                                  << QByteArray("<img src=\"data:image/svg+xml;base64,\">");
    // Left alone, the quote would end src and start an onerror attribute. Escaped, the quote
    // becomes %22, the space %20, the equals sign %3D and the parentheses %28 and %29, so the
    // whole type stays inside the attribute's value.
    QTest::newRow("quote and markup escaped")
        << QByteArray("png\" onerror=\"alert(1)") << QByteArray()
        << QByteArray("<img src=\"data:image/png%22%20onerror%3D%22alert%281%29;base64,\">");
    QTest::newRow("closing tag escaped")
        << QByteArray("svg\"><script>") << QByteArray()
        << QByteArray("<img src=\"data:image/svg%22%3E%3Cscript%3E;base64,\">");
    // Escaping works on bytes, not on characters: é is C3 A9 in UTF-8 and so gives two escapes.
    QTest::newRow("non-ASCII as upper-case hex")
        << QByteArray("p\xc3\xa9") << QByteArray()
        << QByteArray("<img src=\"data:image/p%C3%A9;base64,\">");
}

void TestOutputForms::htmlForm()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, form);
    QCOMPARE(composeHtmlForm(type, encoded), form);
}

void TestOutputForms::cssForm_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("png") << QByteArray("png") << QByteArray("QUJD")
                         << QByteArray("background-image:url(\"data:image/png;base64,QUJD\")");
    QTest::newRow("nothing opened yet")
        << QByteArray() << QByteArray()
        << QByteArray("background-image:url(\"data:image/;base64,\")");
    // In CSS the quote would end the string and the closing parenthesis the url(), while a
    // backslash would take the character after it along. The letters x and url need no escape and
    // stand.
    QTest::newRow("quote, parenthesis and backslash escaped")
        << QByteArray("png\");x:url(\\") << QByteArray()
        << QByteArray("background-image:url(\"data:image/png%22%29%3Bx%3Aurl%28%5C;base64,\")");
}

void TestOutputForms::cssForm()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, form);
    QCOMPARE(composeCssForm(type, encoded), form);
}

void TestOutputForms::batchForms_data()
{
    // The enum travels as an int, which QTest stores without further declarations; batchForms()
    // casts it back to OutputForm.
    QTest::addColumn<int>("form");
    QTest::addColumn<QList<EncodedPicture>>("pictures");
    QTest::addColumn<QByteArray>("text");
    const QList<EncodedPicture> three = {{"png", "QUJD"}, {"JPG", "QQ=="}, {"gif", "R0lG"}};
    QTest::newRow("HTML: one line per picture, in order, no line break after the last")
        << int(OutputForm::Html) << three
        << QByteArray("<img src=\"data:image/png;base64,QUJD\">\n"
                      "<img src=\"data:image/JPG;base64,QQ==\">\n"
                      "<img src=\"data:image/gif;base64,R0lG\">");
    QTest::newRow("CSS: one line per picture, in order")
        << int(OutputForm::Css) << three
        << QByteArray("background-image:url(\"data:image/png;base64,QUJD\")\n"
                      "background-image:url(\"data:image/JPG;base64,QQ==\")\n"
                      "background-image:url(\"data:image/gif;base64,R0lG\")");
    QTest::newRow("plain: the texts alone, one per line")
        << int(OutputForm::Plain) << three << QByteArray("QUJD\nQQ==\nR0lG");
    QTest::newRow("one picture: its form alone")
        << int(OutputForm::Html) << QList<EncodedPicture>{{"webp", "QUJD"}}
        << QByteArray("<img src=\"data:image/webp;base64,QUJD\">");
    // Line breaks go between pictures, n - 1 of them for n pictures. With none there is no text at
    // all, not a lone line break.
    QTest::newRow("no pictures, HTML: empty text")
        << int(OutputForm::Html) << QList<EncodedPicture>() << QByteArray();
    QTest::newRow("no pictures, plain: empty text")
        << int(OutputForm::Plain) << QList<EncodedPicture>() << QByteArray();
    // The blank line has to stay: line n of the text belongs to picture n, and dropping one would
    // shift those after it.
    QTest::newRow("an empty picture keeps its line")
        << int(OutputForm::Plain)
        << QList<EncodedPicture>{{"png", "QUJD"}, {"png", ""}, {"gif", "R0lG"}}
        << QByteArray("QUJD\n\nR0lG");
    QTest::newRow("an empty picture last, HTML: its empty tag")
        << int(OutputForm::Html) << QList<EncodedPicture>{{"png", "QUJD"}, {"bmp", ""}}
        << QByteArray("<img src=\"data:image/png;base64,QUJD\">\n"
                      "<img src=\"data:image/bmp;base64,\">");
    QTest::newRow("each line escapes its own type")
        << int(OutputForm::Css) << QList<EncodedPicture>{{"png\"", "QQ=="}, {"", "QQ=="}}
        << QByteArray("background-image:url(\"data:image/png%22;base64,QQ==\")\n"
                      "background-image:url(\"data:image/;base64,QQ==\")");
}

void TestOutputForms::batchForms()
{
    QFETCH(int, form);
    QFETCH(QList<EncodedPicture>, pictures);
    QFETCH(QByteArray, text);
    QCOMPARE(composeForms(OutputForm(form), pictures), text);
}

void TestOutputForms::markdownForm_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("the name without its folders and last extension")
        << QByteArray("/home/u/shots/logo.v2.png") << QByteArray("png")
        << QByteArray("![logo.v2](data:image/png;base64,QUJD)");
    // In a[1]\b] the three brackets and the backslash each get a backslash in front. A bare
    // closing bracket could end the alt text early, and a bare backslash could pair up with the
    // escape of a bracket that follows it.
    QTest::newRow("brackets and backslashes escaped")
        << QByteArray("/p/a[1]\\b].gif") << QByteArray("gif")
        << QByteArray("![a\\[1\\]\\\\b\\]](data:image/gif;base64,QUJD)");
    QTest::newRow("a name without extension") << QByteArray("/my.pics/scan") << QByteArray()
                                              << QByteArray("![scan](data:image/;base64,QUJD)");
    QTest::newRow("from no file: picture") << QByteArray() << QByteArray("png")
                                           << QByteArray("![picture](data:image/png;base64,QUJD)");
    // A closing parenthesis in the type would end Markdown's link target, so it goes in as %29.
    QTest::newRow("the type escaped as in the other forms, a parenthesis too")
        << QByteArray("x.p)g") << QByteArray("p)g")
        << QByteArray("![x](data:image/p%29g;base64,QUJD)");
}

void TestOutputForms::markdownForm()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, form);
    QCOMPARE(composeForm(OutputForm::Markdown, type, "QUJD", fileName), form);
    // A batch: one line each, each with its own name.
    QCOMPARE(composeForms(OutputForm::Markdown,
                          {{type, "QUJD", fileName}, {"gif", "R0lG", "/p/two.gif"}}),
             form + "\n![two](data:image/gif;base64,R0lG)");
}

void TestOutputForms::hostileTypesStayInsideTheString_data()
{
    QTest::addColumn<QByteArray>("type");
    QByteArray every;
    // The counter is an int, since an unsigned char could never reach 256 and the loop would not
    // end. NUL is left to the next row, which gives its length so as not to stop there.
    for (int i = 1; i < 256; ++i)
        every.append(char(i));
    QTest::newRow("every byte value") << every;
    QTest::newRow("newline and NUL") << QByteArray("a\n\0b", 4);
}

void TestOutputForms::hostileTypesStayInsideTheString()
{
    QFETCH(QByteArray, type);
    const QByteArray escaped = escapedImageType(type);
    for (const char c : escaped) {
        // '.' and '~' are not in the list, although QByteArray::toPercentEncoding() leaves both
        // standing by default; that call with its defaults would fail here on the row of every
        // byte. The plain ASCII ranges also keep out bytes above 0x7F, whether char is signed or
        // not.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '_' || c == '%';
        QVERIFY2(allowed, escaped.constData());
    }
    // The round trip demands that '%' itself is escaped; left alone, it would be decoded as the
    // start of an escape the type never held.
    QCOMPARE(QByteArray::fromPercentEncoding(escaped), type);
}

void TestOutputForms::svgIsServedAsSvgXml_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("served");
    QTest::newRow("svg") << QByteArray("svg") << QByteArray("svg+xml");
    QTest::newRow("SVG") << QByteArray("SVG") << QByteArray("svg+xml");
    QTest::newRow("sVg") << QByteArray("sVg") << QByteArray("svg+xml");
    QTest::newRow("svg+xml stays") << QByteArray("svg+xml") << QByteArray("svg+xml");
    QTest::newRow("svgz is another type") << QByteArray("svgz") << QByteArray("svgz");
    QTest::newRow("jpg stays jpg") << QByteArray("jpg") << QByteArray("jpg");
    QTest::newRow("no type") << QByteArray() << QByteArray();
}

// In every form, the window's and the printed ones alike.
void TestOutputForms::svgIsServedAsSvgXml()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, served);
    QCOMPARE(mediaSubtypeOf(type), served);
    const QByteArray uri = "data:image/" + served + ";base64,QUJD";
    QCOMPARE(composeHtmlForm(type, "QUJD"), "<img src=\"" + uri + "\">");
    QCOMPARE(composeCssForm(type, "QUJD"), "background-image:url(\"" + uri + "\")");
    // The name is "/p/a." plus the type, so cutting the last extension leaves "a" in each row.
    // With the empty type the name ends in its dot, and that dot is cut too.
    QCOMPARE(composeForm(OutputForm::Markdown, type, "QUJD", "/p/a." + type), "![a](" + uri + ")");
    QCOMPARE(composeForm(OutputForm::Uri, type, "QUJD"), uri);
    QCOMPARE(isSvgType(type), served == "svg+xml");
}

// Each row needs at least one picture, because uriAndCssRule() takes pictures.first() to compare
// the frames.
void TestOutputForms::uriAndCssRule_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QList<EncodedPicture>>("pictures");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("the data URI alone, a line each")
        << int(OutputForm::Uri) << QList<EncodedPicture>{{"png", "QUJD"}, {"svg", "R0lG"}}
        << QByteArray("data:image/png;base64,QUJD\ndata:image/svg+xml;base64,R0lG");
    QTest::newRow("the data URI of a type that needs escaping")
        << int(OutputForm::Uri) << QList<EncodedPicture>{{"p\"g", ""}}
        << QByteArray("data:image/p%22g;base64,");
    QTest::newRow("a CSS rule named after each file")
        << int(OutputForm::CssRule)
        << QList<EncodedPicture>{{"png", "QUJD", "/icons/home.png"}, {"gif", "R0lG", "2x.gif"}}
        << QByteArray(".home{background-image:url(\"data:image/png;base64,QUJD\")}\n"
                      ".\\32 x{background-image:url(\"data:image/gif;base64,R0lG\")}");
    QTest::newRow("a page's icon, a line each")
        << int(OutputForm::Favicon) << QList<EncodedPicture>{{"png", "QUJD"}, {"svg", "R0lG"}}
        << QByteArray("<link rel=\"icon\" href=\"data:image/png;base64,QUJD\">\n"
                      "<link rel=\"icon\" href=\"data:image/svg+xml;base64,R0lG\">");
    QTest::newRow("a page's icon whose type needs escaping")
        << int(OutputForm::Favicon) << QList<EncodedPicture>{{"x\"><b", "QUJD", "a.x\"><b"}}
        << QByteArray("<link rel=\"icon\" href=\"data:image/x%22%3E%3Cb;base64,QUJD\">");
    QTest::newRow("a CSS rule for a picture from no file")
        << int(OutputForm::CssRule) << QList<EncodedPicture>{{"png", "QUJD"}}
        << QByteArray(".picture{background-image:url(\"data:image/png;base64,QUJD\")}");
}

void TestOutputForms::uriAndCssRule()
{
    QFETCH(int, form);
    QFETCH(QList<EncodedPicture>, pictures);
    QFETCH(QByteArray, text);
    QCOMPARE(composeForms(OutputForm(form), pictures), text);
    // Around a whole URI, as an SVG's text is framed, the same.
    const FormFrame frame = uriFrame(OutputForm(form), pictures.first().fileName);
    const FormFrame base64Frame =
        formFrame(OutputForm(form), pictures.first().imageType, pictures.first().fileName);
    // Base64 needs the URI's start, such as data:image/png;base64, written in front of it, while
    // an SVG's text comes as a whole URI. The two frames may differ by that start alone and must
    // close alike, or the two ways of writing a form would drift apart.
    QCOMPARE(base64Frame.before, frame.before + base64UriStart(pictures.first().imageType));
    QCOMPARE(base64Frame.after, frame.after);
}

// The name loses its folders and last extension and is then escaped into one CSS identifier. ASCII
// punctuation gets a backslash, apart from '-' and '_' where they may stand. A digit where an
// identifier can't begin with one, a control or a stray byte is written in hex, closed by a space.
void TestOutputForms::cssClassNames_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("letters, digits, - and _ stand")
        << QByteArray("/a/Icon_home-2.svg") << QByteArray("Icon_home-2");
    // The space is part of the escape. Without it a name such as "2a" would become \32a, which
    // reads as the single code point U+032A.
    QTest::newRow("a leading digit by its code point")
        << QByteArray("2x.png") << QByteArray("\\32 x");
    QTest::newRow("a digit after a leading -") << QByteArray("-1.png") << QByteArray("-\\31 ");
    QTest::newRow("a lone -") << QByteArray("-.png") << QByteArray("\\-");
    QTest::newRow("-- stands") << QByteArray("--x.png") << QByteArray("--x");
    QTest::newRow("spaces, dots and punctuation escaped")
        << QByteArray("my icon.v2 (1)!.png") << QByteArray("my\\ icon\\.v2\\ \\(1\\)\\!");
    QTest::newRow("quotes, braces and a backslash escaped")
        << QByteArray("a\"b'{c}\\d.svg") << QByteArray("a\\\"b\\'\\{c\\}\\\\d");
    // A tab becomes \9 and DEL \7f. The closing space matters here: \9b would be read as U+009B,
    // not as a tab and a b.
    QTest::newRow("controls by their code point")
        << QByteArray("a\tb\x7f.png") << QByteArray("a\\9 b\\7f ");
    QTest::newRow("non-ASCII stands") << QByteArray("图标.png") << QByteArray("图标");
    // The byte FF can't occur in UTF-8. Copied as it is, it would spoil the encoding of the text
    // around it, so it is written as code point ff.
    QTest::newRow("a byte that is not UTF-8 by its value")
        << QByteArray("a\xff.png") << QByteArray("a\\ff ");
    QTest::newRow("no name left: picture") << QByteArray(".png") << QByteArray("picture");
    QTest::newRow("no file: picture") << QByteArray() << QByteArray("picture");
}

void TestOutputForms::cssClassNames()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, name);
    QCOMPARE(cssClassName(fileName), name);
}

void TestOutputForms::markdownAsCommonMarkReadsIt_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QString>("alt");
    // The name serves both as the row's label and as the file name. The alt text is given
    // separately, as folders, the extension and line breaks do not come through.
    const auto row = [](const char *name, const QString &alt) {
        QTest::newRow(name) << QByteArray(name) << alt;
    };
    row("/p/a`b.png", "a`b");
    row("/p/two``ticks`.png", "two``ticks`");
    row("a*b*c.png", "a*b*c");
    row("_under_ and __strong__.png", "_under_ and __strong__");
    row("[x] and a](y).png", "[x] and a](y)");
    // Without its extension the name ends in a backslash; unescaped, that would turn the closing
    // bracket of the alt text into an ordinary character.
    row("a\\b\\.png", "a\\b\\");
    row("a<b>c <em>d.png", "a<b>c <em>d");
    // The autolink is written without slashes, since a slash would be taken for a folder's end and
    // everything before it cut.
    row("<https:example.com> <a@b.c>.png", "<https:example.com> <a@b.c>");
    row("a&amp;b &#65;.png", "a&amp;b &#65;");
    row("![x](y).png", "![x](y)");
    row("a~~b~~.png", "a~~b~~");
    // A line break becomes one space per character, so the CR LF of the next row gives two; a tab
    // stays as it is.
    row("line\nbreak.png", "line break");
    row("cr\r\nlf.png", "cr  lf");
    row("tab\there.png", "tab\there");
    row("图片 一.png", "图片 一");
    row("a)b(c.png", "a)b(c");
}

// Debian's cmark, a real CommonMark parser, reads each line as exactly one
// image, with the name as its alt text and the data URI as its source.
void TestOutputForms::markdownAsCommonMarkReadsIt()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QString, alt);
    const QByteArray markdown = composeForms(
        OutputForm::Markdown, {{"png", "QUJD", fileName}, {"gif", "R0lG", "/p/second.gif"}});
    // The only line break allowed is the one between the two pictures, so a break inside a name
    // must have been replaced.
    QCOMPARE(markdown.count('\n'), 1);
    QProcess cmark;
    cmark.start(QStringLiteral("cmark"), {});
    QVERIFY2(cmark.waitForStarted(), "cmark is not installed");
    cmark.write(markdown);
    // cmark reads its input to the end. With the channel left open it would go on waiting, and the
    // next check would time out.
    cmark.closeWriteChannel();
    QVERIFY(cmark.waitForFinished(30000));
    const QString html = QString::fromUtf8(cmark.readAllStandardOutput());
    static const QRegularExpression image(QStringLiteral("<img src=\"([^\"]*)\" alt=\"([^\"]*)\""));
    QStringList sources;
    QStringList alts;
    for (auto match = image.globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        sources << found.captured(1);
        QString text = found.captured(2);
        // &amp; is undone last. Done first, a name holding the text &lt; would go from &amp;lt; to
        // &lt; and then on to a bare '<' that was never in it.
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        alts << text;
    }
    QCOMPARE(alts, (QStringList{alt, QStringLiteral("second")}));
    QCOMPARE(sources, (QStringList{QStringLiteral("data:image/png;base64,QUJD"),
                                   QStringLiteral("data:image/gif;base64,R0lG")}));
    // Counted apart from the pattern, so that an extra image whose attributes are written another
    // way is noticed too.
    QCOMPARE(html.count(QStringLiteral("<img")), 2);
}

// No application object is made. The one process run here is waited for with blocking calls, which
// need no event loop.
QTEST_APPLESS_MAIN(TestOutputForms)
#include "tst_outputforms.moc"
