/*
 * Feeds texts that hold a picture to readText() and checks the type, bytes or error it gives back.
 * The tests are data-driven: a slot ending in _data fills a table, and the slot of the same name
 * without the ending runs once for each row. The table of page, stylesheet and Markdown snippets
 * has no expected bytes of its own: initTestCase() first has an external program read each
 * snippet, and browserOrder() compares the reader with those answers. Other tables cover the
 * program's own output forms, Base64 and percent-encoded data, refusal messages and how a byte
 * offset becomes a character number.
 */
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "forms/svgtext.h"
#include "forms/textpicture.h"
#include "tests/textreading.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// Reading the picture in a text: a data URI wherever the web and the
// program's forms put one, or bare Base64; everything else refused with a
// message that says what is wrong and where. Every row is read whole, a
// byte at a time and a few bytes at a time, with the same outcome.
class TestTextPicture : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once, before the others, and it fills m_browserReads. If a check in
    // it fails, Qt Test runs none of the test functions, so the external program is needed even
    // for the tests that do not use its answers.
    void initTestCase();
    void ownFormsAcrossBufferEdges_data();
    void ownFormsAcrossBufferEdges();
    void browserOrder_data();
    void browserOrder();
    void base64InPlace_data();
    void base64InPlace();
    void decodedData_data();
    void decodedData();
    void bareBase64_data();
    void bareBase64();
    void refused_data();
    void refused();
    void subjects_data();
    void subjects();
    void textInMemoryIsCheckedWhole();
    void characterNumber_data();
    void characterNumber();

private:
    // What a browser's parsers make of each snippet of the browser-order
    // table, by its row's name: the data URL's MIME type and bytes, or a
    // null type where a browser reads no picture.
    struct BrowserRead
    {
        // The three fields are filled in this order from one JSON answer, by an aggregate
        // initializer in initTestCase(), so reordering them would silently swap their values.
        QByteArray url;
        QByteArray type;
        // The decoded picture, not Base64 text: the answer carries it as Base64, and
        // initTestCase() undoes that before storing it.
        QByteArray bytes;
    };
    // Written only in initTestCase() and looked up by the current row's tag in browserOrder(). A
    // name that is not found yields an empty BrowserRead, which browserOrder() takes as "a browser
    // reads no picture".
    QHash<QByteArray, BrowserRead> m_browserReads;
};

namespace {

// A snippet as a page, a stylesheet or a note holds it, read by the parser
// a browser reads it with ("html", "css", "markdown"; "uri" for the URL
// alone), and what the reader tells when a browser reads no picture there.
struct OrderRow
{
    // Serves as the test's row tag and as the key into m_browserReads, so it must be unique: a
    // second row of the same name would replace the first one's answer.
    const char *name;
    // Sent to the external program as it stands, along with the snippet. The reader under test is
    // not told it and has to find the context from the text alone.
    const char *parser;
    // Raw bytes rather than a QString, since a snippet can hold control characters and is handed
    // to the reader byte for byte.
    QByteArray snippet;
    // Left empty where a browser reads a picture. A row needs it exactly when the browser's answer
    // has no type, and browserOrder() fails on a mismatch either way.
    QString refusal = {};
};

// Builds the table afresh on each call. The order of decoding is what the rows pin down. In the
// srcset row, the reference &#32; has to become a space before the candidate is split from its
// descriptor 1x. In the CSS row, \51 , \55 and \4a become Q, U and J before Base64 is looked at,
// each taking one whitespace after it, so the data is QUJD, the bytes ABC. With a fragment,
// QUJD#RUZH gives ABC, not ABCEFG.
QList<OrderRow> orderRows()
{
    // Single quotes, so that the attribute can stand unescaped inside the double quotes of an HTML
    // attribute.
    const QByteArray xmlns = "xmlns='http://www.w3.org/2000/svg'";
    return {
        // The context's own decoding comes first.
        {"a Markdown image's title is not its data", "markdown",
         "![logo](data:image/svg+xml,<svg%20" + xmlns + "/> \"Logo\")"},
        {"a title in parentheses after a line break", "markdown",
         "![logo](data:image/svg+xml,<svg%20" + xmlns + "/>\n  (Logo \\(dark\\)))"},
        {"a destination in <...> holds spaces", "markdown",
         "![x](<data:image/png;base64,QU JD> 'ABC')"},
        {"backslash escapes and entities in a destination", "markdown",
         "![x](data:image/svg+xml,<svg%20a=\\\"b&amp;c\\\"%20b=&#x27;&#40;&#39;/>)"},
        {"parentheses balanced or escaped in a destination", "markdown",
         "![x](data:image/svg+xml,<svg%20a='(1)'%20b='\\)'/>)"},
        {"an autolink's entity reference", "markdown", "<data:image/png;base64,QU&#74;D>"},
        {"CSS escapes in url()'s string", "css",
         "background-image:url(\"data:image/svg+xml,<svg "
         "xmlns=\\\"http://www.w3.org/2000/svg\\\"/>\")"},
        {"a backslash before a line break in a CSS string", "css",
         "url('data:image/svg+xml,<svg \\\nxmlns=\"http://www.w3.org/2000/svg\"/>')"},
        {"hexadecimal CSS escapes, one whitespace after each their own", "css",
         "url(data:image/png;base64,\\51 \\55\\4a\r\nD)"},
        {"character references in an HTML attribute", "html",
         "<img src=\"data:image/svg+xml,<svg xmlns=&quot;http://www.w3.org/2000/svg&quot;/>\">"},
        {"a numeric reference in Base64 is its character", "html",
         "<img src='data:image/png;base64,QU&#43;D&#x2f;A&#61;='>"},
        {"references without ';' as an attribute reads them", "html",
         "<img src=\"data:image/svg+xml,<svg>&copy 1 &amp;c &notit; &ampx &copy= &#65 &#128;"
         "&#0;&#x110000;</svg>\">"},
        {"an unquoted attribute's references", "html",
         "<img alt=x src=data:image/svg+xml,<svg/>&lt;&gt width=1>"},
        {"a srcset candidate that a reference's space ends", "html",
         "<img srcset=\"data:image/gif;base64,R0lGODlh&#32;1x\">"},
        // Then the URL parser's.
        {"a tab and line breaks inside percent-encoded data", "html",
         "<img src=\"data:image/svg+xml,<svg\n\t" + xmlns + "\r\n/>\">"},
        {"a tab and a line break inside the type", "uri", "data:image/pn\tg;bas\ne64,QUJD"},
        {"spaces and controls at the URL's end", "html",
         "<img src=\"data:image/svg+xml,<svg/> \x01 \x1f\">"},
        {"a fragment after percent-encoded data", "html",
         "<img src=\"data:image/svg+xml,<svg " + xmlns + "/>#logo\">"},
        {"a fragment after Base64", "uri", "data:image/png;base64,QUJD#RUZH"},
        // Then the data URL's.
        {"spaces before ;base64, whitespace in the Base64", "uri",
         "data:image/png ;  base64,QU J\fD"},
        {"percent-escapes in Base64", "uri", "data:image/png;base64,Q%55%4aD%2B%2f8%3D"},
        // What a browser refuses is refused, with its place.
        {"a reference that makes a fault in Base64", "html",
         "<img src=\"data:image/png;base64,QU&#42;D\">",
         "The pasted text is not Base64: '*' at character 35"},
        {"a fault in Base64 after the title's space", "markdown",
         "![x](data:image/png;base64,QU JD)",
         "The Markdown link around the data URI is not one CommonMark reads: 'J' at character 31"},
        {"parentheses nested deeper than CommonMark reads", "markdown",
         "![x](data:image/svg+xml," + QByteArray(33, '(') + QByteArray(33, ')') + ")",
         "The Markdown link around the data URI is not one CommonMark reads: '(' at character 57"},
        {"a quote in an unquoted url()", "css", "url(data:image/svg+xml,<svg%20a=\"b\"/>)",
         "The url( around the data URI is not one a browser reads: '\"' at character 33"},
        {"a space in an unquoted url()", "css", "url(data:image/svg+xml,<svg a='b'/>)",
         "The url( around the data URI is not one a browser reads: 'a' at character 29"},
        {"a line break in a CSS string", "css", "url(\"data:image/svg+xml,<svg/>\n\")",
         "The url( around the data URI is not one a browser reads: U+000A at character 31"},
        {"an autolink's space", "markdown", "<data:image/png;base64,QU JD>",
         "The autolink around the data URI is not one CommonMark reads: a space at character 26"},
        {"a lone character in Base64, a tab removed before it", "uri",
         "data:image/png;base64,QUJD\tR",
         "The pasted text is not Base64: it ends with a group of one character, 'R' at character "
         "28"},
    };
}

} // namespace

// The forms are read by a browser's parsers beside the reader: what the
// reader makes of each must be what a browser fetches.
void TestTextPicture::initTestCase()
{
    // One compact JSON object for each line: compact output has no line breaks of its own, so the
    // newline alone separates the requests. The snippet travels as Base64 because a JSON string
    // holds Unicode text, not arbitrary bytes.
    QByteArray rows;
    for (const OrderRow &row : orderRows()) {
        rows += QJsonDocument(QJsonObject{{"parser", row.parser},
                                          {"snippet", QString::fromLatin1(row.snippet.toBase64())}})
                    .toJson(QJsonDocument::Compact) +
                '\n';
    }
    QProcess reading;
    // The macro must expand to a string literal that names the program, since QStringLiteral
    // accepts nothing else. The program gets no arguments; its input comes through standard input.
    reading.start(QStringLiteral(TESSALINE_BROWSER_READING), {});
    QVERIFY2(reading.waitForStarted(), "tests/browser-reading does not start");
    reading.write(rows);
    // Tells the program that its input has ended. A program that reads to the end of its input
    // would otherwise wait for more, and the wait below would run into its limit.
    reading.closeWriteChannel();
    // Waits up to two minutes, as the value is in milliseconds. The blocking calls of QProcess
    // work without an event loop, which matters here because the test has no application object.
    QVERIFY(reading.waitForFinished(120000));
    // On failure the program's own error output becomes the test's message.
    QVERIFY2(reading.exitCode() == 0, reading.readAllStandardError().constData());
    const QList<QByteArray> answers = reading.readAllStandardOutput().split('\n');
    const QList<OrderRow> table = orderRows();
    // Each answer ends in a newline, so splitting leaves one empty item after the last: three
    // answers give four items. The check also guards the loop below, which indexes the answers by
    // the table's rows.
    QCOMPARE(answers.size(), table.size() + 1);
    for (qsizetype i = 0; i < table.size(); ++i) {
        // Answers are matched to rows by position alone, so the program has to answer in the order
        // of its input. A line that is not a JSON object gives an empty object here, hence an
        // empty type.
        const QJsonObject answer = QJsonDocument::fromJson(answers[i]).object();
        m_browserReads.insert(
            table[i].name, {answer["url"].toString().toUtf8(), answer["type"].toString().toUtf8(),
                            QByteArray::fromBase64(answer["bytes"].toString().toLatin1())});
    }
}

// Makes one row for each output form and picture, and a further one for each form that can hold an
// SVG as compact text. Taking the forms from the program's table means that a form added there is
// tested here without a change.
void TestTextPicture::ownFormsAcrossBufferEdges_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("bytes");
    // The length is given because the header holds NUL bytes, at which a plain string conversion
    // would stop. These 16 bytes open the picture as a PNG, which the reader needs where a form is
    // bare Base64 and names no type.
    QByteArray binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // Multiplying by 7 runs through all 256 byte values in each block of 256, as 7 and 256 share
    // no factor, and i / 256 shifts each block by one so that blocks differ. The picture becomes
    // 3,016 bytes long, one more than a multiple of three, so its Base64 ends in two padding
    // characters.
    for (int i = 0; i < 3000; ++i)
        binary += char(i * 7 + i / 256);
    // Parentheses that balance, which the compact text keeps as they are.
    const QByteArray balanced = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
                                "  <rect fill=\"url(#a)\" transform=\"rotate(45 2 2) scale(2)\"/>\n"
                                "  <text>(c) 'q' a(b(c)d)e</text>\n"
                                "</svg>\n";
    // What each form escapes: parentheses, quotes, "#", "%", "&", "\",
    // non-ASCII, in the text and in the name.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\">\n"
                           "  <rect fill=\"url(#a)\" transform=\"rotate(45 (2) 2)\"/>\n"
                           "  <text x=\"1\">a &amp; b (c) 100% \\ \"q\" 'q' #x \xc3\xa9 ((</text>\n"
                           "</svg>\n";
    // The names are test data too: they hold parentheses, brackets, a backslash and quotes, which
    // a form that writes the name has to escape and the reader has to get past.
    const struct
    {
        const char *name;
        QByteArray type;
        QByteArray bytes;
    } pictures[] = {{"logo (dark) [2x]\\.png", "png", binary},
                    {"a (balanced) one.svg", "svg", balanced},
                    {"it's \"q\" (1).svg", "svg", svg}};
    // Every form of the table's.
    for (const auto &picture : pictures) {
        // The forms are a range of pointers, with outputFormsEnd() one past the last row, so it
        // must not be dereferenced.
        for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row) {
            const OutputFormRow &form = *row;
            // The reader answers with a media subtype, so the expected type goes through
            // mediaSubtypeOf() rather than being the short type in the list above. The bytes
            // expected are the picture's own, unchanged.
            QTest::addRow("%s of %s", form.name, picture.name)
                << composeForm(form.form, picture.type, picture.bytes.toBase64(), picture.name)
                << mediaSubtypeOf(picture.type) << picture.bytes;
            // Compact text is a way to write an SVG inside a data URI, so other pictures and forms
            // without a URI have no such row.
            if (picture.type != "svg" || !form.holdsDataUri)
                continue;
            // The frame is what the form puts before and after its URI, so any URI can be set into
            // it. Compacting may change the SVG's text, and so the row expects compactSvgText() of
            // the picture and not the picture's original bytes.
            const FormFrame around = uriFrame(form.form, picture.name);
            QTest::addRow("%s of %s as compact text", form.name, picture.name)
                << around.before + svgTextDataUri(picture.bytes) + around.after
                << QByteArray("svg+xml") << compactSvgText(picture.bytes);
        }
    }
}

// Every form the program makes reads back, whatever byte the reader's first
// buffer ends on: the edge is moved across each parenthesis, quote and
// escape, and a few bytes either side.
void TestTextPicture::ownFormsAcrossBufferEdges()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, bytes);
    // Lengths of the first buffer to try, kept in ascending order and without duplicates.
    QList<qsizetype> edges;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (std::strchr("()[]\"'\\%&#,;+/=", text[at]) == nullptr)
            continue;
        // An edge of n means the first buffer ends after byte n - 1. For a quote at offset 10 the
        // edges are 7 to 14: with 10 the quote opens the second buffer, with 11 it closes the
        // first. Starting at 1 or later keeps the first buffer from being empty.
        for (qsizetype edge = std::max<qsizetype>(1, at - 3); edge <= at + 4; ++edge) {
            // Neighbouring ranges overlap, and comparing with the last edge drops the repeats:
            // after offset 10 gave 7 to 14, offset 12 adds only 15 and 16. An edge at or past the
            // text's end is left out, as it would not split the text.
            if (edge < text.size() && (edges.isEmpty() || edges.last() < edge))
                edges << edge;
        }
    }
    // Bare Base64 may hold none: its start, where its type is told.
    for (qsizetype edge = 1; edges.isEmpty() && edge <= 16; ++edge)
        edges << edge;
    for (const qsizetype edge : edges) {
        Trickle source(text, qsizetype(1) << 20, edge);
        const TextRead read = readText(source);
        // One row tries many edges under a single name, so the message has to say which one
        // failed.
        const QByteArray where = "first buffer of " + QByteArray::number(edge) + " bytes";
        QVERIFY2(!read.refused(), qPrintable(where + ": " + read.error));
        QVERIFY2(read.type == type && read.bytes == bytes, where.constData());
    }
}

// The browser's answers are not put into columns; browserOrder() looks them up by tag, which keeps
// this table to what the snippet list itself states.
void TestTextPicture::browserOrder_data()
{
    QTest::addColumn<QByteArray>("snippet");
    QTest::addColumn<QString>("refusal");
    for (const OrderRow &row : orderRows())
        QTest::newRow(row.name) << row.snippet << row.refusal;
}

// A snippet is read in a browser's order: its context's decoding, the URL
// parser's, the data URL's. What the reader makes of each is what a
// browser's parsers make of it, asked in initTestCase(): the same type and
// bytes, or refused where a browser reads none, with the fault's place.
void TestTextPicture::browserOrder()
{
    QFETCH(QByteArray, snippet);
    QFETCH(QString, refusal);
    const BrowserRead browser = m_browserReads.value(QTest::currentDataTag());
    // The first step is longer than the text, so one read takes it whole; the other two break
    // escapes, references and the marker ;base64 at changing places. The result must not depend on
    // the step.
    for (const qsizetype step : {snippet.size() + 1, qsizetype(1), qsizetype(7)}) {
        const TextRead read = readText(snippet, step);
        // An empty type stands for no picture, also where the row has no answer at all. Then the
        // message is all there is to compare.
        if (browser.type.isEmpty()) {
            // The place is counted in the text as given, before any decoding. In the img row with
            // QU&#42;D, 10 characters come before the URI, 22 more before its data and then QU, so
            // '*' is told at character 35, where its reference begins. With 33 nested parentheses
            // after 24 characters, the fault is the 33rd, at 57.
            QCOMPARE(read.error, refusal);
            continue;
        }
        // Fails a row that expects a refusal though the browser found a picture, so the list
        // cannot claim a fault that a browser does not see.
        QVERIFY2(refusal.isEmpty(), "a browser reads the picture");
        QCOMPARE(read.error, QString());
        // The type is cut at its first semicolon to drop parameters such as a charset, which the
        // reader does not give back as part of its type.
        const QByteArray essence = browser.type.split(';').first();
        // The reader keeps the case in which a type was written, as the PNG row of
        // base64InPlace_data() shows, so it is lowered before the comparison. It also leaves out
        // "image/", which is put back here.
        QCOMPARE("image/" + read.type.toLower(), essence);
        QCOMPARE(read.bytes, browser.bytes);
    }
}

// Rows whose data is Base64, each with the Base64 text that should be taken from its surroundings.
// Much used here is QUJD, which decodes to ABC.
void TestTextPicture::base64InPlace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("own HTML form")
        << QByteArray("<img src=\"data:image/png;base64,iVBORw0KGgo=\">") << QByteArray("png")
        << qsizetype(32) << QByteArray("iVBORw0KGgo=");
    QTest::newRow("own CSS form") << QByteArray(
                                         "background-image:url(\"data:image/png;base64,QUJD\")")
                                  << QByteArray("png") << qsizetype(44) << QByteArray("QUJD");
    // The type before ;base64 is "image/" with nothing after it, which is accepted and gives an
    // empty type. Without the slash the same text is refused, as a row of refused_data() has it.
    QTest::newRow("own form of a picture named without an extension")
        << QByteArray("<img src=\"data:image/;base64,QUJD\">") << QByteArray() << qsizetype(29)
        << QByteArray("QUJD");
    QTest::newRow("single quotes, other attributes around")
        << QByteArray("<img alt=\"\" src='data:image/gif;base64,R0lGODlh' width=\"1\">")
        << QByteArray("gif") << qsizetype(39) << QByteArray("R0lGODlh");
    QTest::newRow("url() unquoted") << QByteArray("url(data:image/png;base64,QUJD)")
                                    << QByteArray("png") << qsizetype(26) << QByteArray("QUJD");
    QTest::newRow("url() unquoted, spaces inside")
        << QByteArray("url(  data:image/png;base64,QUJD  )") << QByteArray("png") << qsizetype(28)
        << QByteArray("QUJD");
    QTest::newRow("URL() in upper case")
        << QByteArray("URL(data:image/png;base64,QUJD)") << QByteArray("png") << qsizetype(26)
        << QByteArray("QUJD");
    QTest::newRow("url() with single quotes")
        << QByteArray("url('data:image/webp;base64,UklG')") << QByteArray("webp") << qsizetype(28)
        << QByteArray("UklG");
    QTest::newRow("CSS rule")
        << QByteArray(".a { background: url(data:image/png;base64,QUJD) no-repeat; }")
        << QByteArray("png") << qsizetype(43) << QByteArray("QUJD");
    // The closing quote, parenthesis and brace and the line's end all follow the data; the quote
    // ends the URI, so none of them reaches the Base64.
    QTest::newRow("stylesheet line")
        << QByteArray("  .icon{background-image:url(\"data:image/svg+xml;base64,PHN2Zy8+\")}\r\n")
        << QByteArray("svg+xml") << qsizetype(56) << QByteArray("PHN2Zy8+");
    QTest::newRow("scheme, type and marker in upper case")
        << QByteArray("DATA:IMAGE/PNG;BASE64,QUJD") << QByteArray("PNG") << qsizetype(22)
        << QByteArray("QUJD");
    QTest::newRow("parameters before ;base64")
        << QByteArray("data:image/svg+xml;charset=utf-8;base64,PHN2Zy8+") << QByteArray("svg+xml")
        << qsizetype(40) << QByteArray("PHN2Zy8+");
    QTest::newRow("spaces around ;base64")
        << QByteArray("data:image/png ; base64 ,QUJD") << QByteArray("png") << qsizetype(25)
        << QByteArray("QUJD");
    QTest::newRow("whitespace and CRLF around the text")
        << QByteArray("\r\n\t<img src=\"data:image/png;base64,QUJD\">\r\n") << QByteArray("png")
        << qsizetype(35) << QByteArray("QUJD");
    QTest::newRow("whitespace inside the quotes")
        << QByteArray("<img src=\" data:image/png;base64,QUJD \">") << QByteArray("png")
        << qsizetype(33) << QByteArray("QUJD");
    // A line break inside the data is whitespace and the URI goes on after it: QUJD and RUZH
    // together give ABCEFG. If the second line began with "data:" instead, the text would be
    // refused as holding several URIs.
    QTest::newRow("wrapped Base64 in a data URI")
        << QByteArray("data:image/png;base64,QUJD\r\nRUZH\r\n") << QByteArray("png")
        << qsizetype(22) << QByteArray("QUJD\r\nRUZH");
    // The type is percent-decoded once: %25 becomes "%", and the "y" after it is left alone.
    QTest::newRow("escaped type decoded")
        << QByteArray("<img src=\"data:image/x%25y;base64,QQ==\">") << QByteArray("x%y")
        << qsizetype(34) << QByteArray("QQ==");
    // Escaped quotes, spaces and parentheses are allowed in a type and come back decoded. Written
    // raw, a space in the subtype is refused, so the check for forbidden characters has to look at
    // the type before it is decoded.
    QTest::newRow("own escaping of a hostile type undone")
        << QByteArray("<img src=\"data:image/png%22%20onerror%3D%22alert%281%29;base64,QQ==\">")
        << QByteArray("png\" onerror=\"alert(1)") << qsizetype(63) << QByteArray("QQ==");
    QTest::newRow("own escaping of a non-ASCII type undone")
        << QByteArray("<img src=\"data:image/p%C3%A9;base64,QQ==\">") << QByteArray("p\xc3\xa9")
        << qsizetype(36) << QByteArray("QQ==");
    // A "%" that two hexadecimal digits do not follow stays as written, both before "zz" and
    // before a single digit at the type's end.
    QTest::newRow("invalid escapes in the type kept")
        << QByteArray("data:image/x%zz%4;base64,QQ==") << QByteArray("x%zz%4") << qsizetype(25)
        << QByteArray("QQ==");
    // The letters "data:" occur inside "metadata:" as well. Counting them there would make this
    // text one of several URIs and refuse it.
    QTest::newRow("metadata: is another scheme")
        << QByteArray("<img data-x=\"metadata:1\" src=\"data:image/png;base64,QUJD\">")
        << QByteArray("png") << qsizetype(52) << QByteArray("QUJD");
    // Where else the web and the program's own forms put one.
    QTest::newRow("a Markdown image") << QByteArray("![logo](data:image/png;base64,QUJD)")
                                      << QByteArray("png") << qsizetype(0) << QByteArray("QUJD");
    QTest::newRow("a Markdown image among text, parentheses in its alt text")
        << QByteArray("See ![a (b)](data:image/gif;base64,R0lG) here.\n") << QByteArray("gif")
        << qsizetype(0) << QByteArray("R0lG");
    // In a srcset the space ends the URI, whereas in a src whitespace may stand inside the Base64,
    // as a row below shows. The reader therefore has to know which attribute it is in.
    QTest::newRow("a srcset: its descriptor ends the URI")
        << QByteArray("<img srcset=\"data:image/gif;base64,R0lG 1x\">") << QByteArray("gif")
        << qsizetype(0) << QByteArray("R0lG");
    QTest::newRow("an imagesrcset of one candidate and a comma")
        << QByteArray("<link imagesrcset='data:image/gif;base64,R0lG 2x,'>") << QByteArray("gif")
        << qsizetype(0) << QByteArray("R0lG");
    QTest::newRow("a src may wrap its Base64, a srcset not")
        << QByteArray("<img src=\"data:image/png;base64,QU\n JD\">") << QByteArray("png")
        << qsizetype(0) << QByteArray("QUJD");
    QTest::newRow("an unquoted attribute")
        << QByteArray("<img src=data:image/png;base64,QUJD alt=x>") << QByteArray("png")
        << qsizetype(0) << QByteArray("QUJD");
    QTest::newRow("an unquoted attribute at the tag's end")
        << QByteArray("<img src=data:image/png;base64,QUJD>") << QByteArray("png") << qsizetype(0)
        << QByteArray("QUJD");
    QTest::newRow("an autolink") << QByteArray("<data:image/png;base64,QUJD>") << QByteArray("png")
                                 << qsizetype(0) << QByteArray("QUJD");
}

// The expected bytes come from Qt's own decoder, which by default skips characters outside the
// Base64 alphabet, so a row's data may keep its line breaks.
void TestTextPicture::base64InPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);
    for (const qsizetype step : {text.size() + 1, qsizetype(1), qsizetype(7)}) {
        const TextRead read = readText(text, step);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.type, type);
        QCOMPARE(read.bytes, QByteArray::fromBase64(data));
    }
}

// Rows whose data needs percent-decoding. Where isBase64 is set, the bytes column holds the Base64
// text left after that decoding, and decodedData() decodes it once more.
void TestTextPicture::decodedData_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("isBase64");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("percent-encoded SVG")
        << QByteArray("url(\"data:image/svg+xml,%3Csvg "
                      "xmlns='http://www.w3.org/2000/svg'%3E%3C/svg%3E\")")
        << QByteArray("svg+xml") << false << qsizetype(24) << qsizetype(78)
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'></svg>");
    QTest::newRow("SVG as written, double quotes inside single")
        << QByteArray("url('data:image/svg+xml;charset=utf8,<svg "
                      "xmlns=\"http://www.w3.org/2000/svg\"/>')")
        << QByteArray("svg+xml") << false << qsizetype(37) << qsizetype(78)
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // Each "%" is judged on its own. %3c and %3e are decoded whatever the case of their digits;
    // the "%" after 100 has another "%" behind it, the next has "zz" and the last a lone 4, so
    // these three stay.
    QTest::newRow("lower-case hex decoded, invalid escapes kept")
        << QByteArray("data:image/svg+xml,%3csvg%3e100%%zz%4") << QByteArray("svg+xml") << false
        << qsizetype(19) << qsizetype(37) << QByteArray("<svg>100%%zz%4");
    // Nothing closes the outer URI before the text's end, so the inner "data:" is part of the SVG
    // and does not count as a second picture. Where a closing quote ends the first URI, a later
    // one does count, as in refused_data().
    QTest::newRow("SVG holding a data URI of its own")
        << QByteArray("data:image/svg+xml,<svg><image href='data:image/png;base64,QUJD'/></svg>")
        << QByteArray("svg+xml") << false << qsizetype(19) << qsizetype(72)
        << QByteArray("<svg><image href='data:image/png;base64,QUJD'/></svg>");
    // The escapes are undone before Base64 is decoded: QU%2BD%2f%2BA%3D becomes QU+D/+A= and only
    // then bytes.
    QTest::newRow("escaped plus, slash and padding in Base64")
        << QByteArray("<img src=\"data:image/png;base64,QU%2BD%2f%2BA%3D\">") << QByteArray("png")
        << true << qsizetype(32) << qsizetype(44) << QByteArray("QU+D/+A=");
    QTest::newRow("whitespace at the data's end is not the picture's")
        << QByteArray("<img src=\"data:image/svg+xml,%3Csvg/%3E \r\n \">") << QByteArray("svg+xml")
        << false << qsizetype(0) << qsizetype(0) << QByteArray("<svg/>");
    // The "#" has to be written %23, since a bare one would start the URL's fragment and cut the
    // SVG off there. The parentheses need no escape because they balance.
    QTest::newRow("an SVG's own text in a Markdown image, its parentheses balanced")
        << QByteArray("![x](data:image/svg+xml,<svg%20fill='url(%23a)'/>)") << QByteArray("svg+xml")
        << false << qsizetype(0) << qsizetype(0) << QByteArray("<svg fill='url(#a)'/>");
}

void TestTextPicture::decodedData()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, type);
    QFETCH(bool, isBase64);
    QFETCH(QByteArray, bytes);
    for (const qsizetype step : {text.size() + 1, qsizetype(1), qsizetype(7)}) {
        const TextRead read = readText(text, step);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.type, type);
        QCOMPARE(read.bytes, isBase64 ? QByteArray::fromBase64(bytes) : bytes);
    }
}

// Bare Base64 names no type, so the expected one can only come from the decoded bytes: here the
// opening bytes of a PNG and of a GIF.
void TestTextPicture::bareBase64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QTest::newRow("own plain form") << png.toBase64() << QByteArray("png") << png;
    // Inserts the line break after eight characters, that is between two groups of four, with more
    // whitespace before and after the text.
    QTest::newRow("wrapped, whitespace around")
        << "\r\n  " + png.toBase64().insert(8, "\r\n") + "\r\n"
        << QByteArray("png") << png;
    QTest::newRow("a GIF's") << QByteArray("R0lGODlhAQABAA==") << QByteArray("gif")
                             << QByteArray("GIF89a\x01\0\x01\0", 10);
    // Becomes 300,016 bytes, or 400,024 characters of Base64, so the reader has to go on past the
    // stretch by which it decides what the text is.
    const QByteArray large = png + QByteArray(300000, 'x');
    QTest::newRow("longer than the part that decides it is bare")
        << large.toBase64() << QByteArray("png") << large;
}

void TestTextPicture::bareBase64()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, bytes);
    // The larger step suits the long row. Being one more than 4,096, it lets the reads drift
    // against buffers of a power of two in size, instead of ending where they end.
    for (const qsizetype step : {text.size() + 1, qsizetype(1), qsizetype(4097)}) {
        const TextRead read = readText(text, step);
        QCOMPARE(read.error, QString());
        QCOMPARE(read.type, type);
        QCOMPARE(read.bytes, bytes);
    }
}

// Each row pairs a text with its whole message, so a change in wording, in quoting or in how a
// place is counted shows up here.
void TestTextPicture::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    const QString several = "Several data URIs in the pasted text";
    QTest::newRow("two img tags") << QByteArray("<img src=\"data:image/png;base64,QUJD\"><img "
                                                "src=\"data:image/gif;base64,R0lG\">")
                                  << several;
    QTest::newRow("two data URIs on two lines")
        << QByteArray("data:image/png;base64,QUJD\r\ndata:image/png;base64,RUZH") << several;
    QTest::newRow("two url()s in one rule")
        << QByteArray(".a{background:url(data:image/png;base64,QUJD),url(data:image/"
                      "png;base64,RUZH)}")
        << several;
    QTest::newRow("a second one after an SVG")
        << QByteArray("url(\"data:image/svg+xml,<svg/>\") url(\"data:image/png;base64,QUJD\")")
        << several;
    // The second URI is not a picture and stands in another attribute, yet it counts: the reader
    // refuses the text and does not choose between the two.
    QTest::newRow("a second one of another type")
        << QByteArray("<img src=\"data:image/png;base64,QUJD\" alt=\"data:text/plain,x\">")
        << several;

    QTest::newRow("text/plain") << QByteArray("data:text/plain;base64,SGk=")
                                << "The data URI's type is text/plain, not a picture";
    QTest::newRow("type as written") << QByteArray("<a href=\"data:Text/HTML;charset=utf-8,<p>\">")
                                     << "The data URI's type is Text/HTML, not a picture";
    // A data URI that names no type is text/plain by the standard's default, and the message tells
    // that default though the text does not contain it.
    QTest::newRow("no type") << QByteArray("data:,hello")
                             << "The data URI's type is text/plain, not a picture";
    QTest::newRow("no type before ;base64") << QByteArray("url(data:;base64,QUJD)")
                                            << "The data URI's type is text/plain, not a picture";
    QTest::newRow("parameters without a type")
        << QByteArray("data:;charset=utf-8,x")
        << "The data URI's type is text/plain, not a picture";
    QTest::newRow("long type shortened")
        << QByteArray("data:" + QByteArray(100, 'x') + ",x")
        << "The data URI's type is "
           "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\u2026, not a picture";

    QTest::newRow("no comma") << QByteArray("<img src=\"data:image/png;base64\">")
                              << "The data URI has no comma between its type and its data";
    QTest::newRow("image with no slash")
        << QByteArray("data:image;base64,QUJD") << "The data URI's type image has no subtype";
    QTest::newRow("space in the subtype")
        << QByteArray("data:image/p ng;base64,QUJD")
        << "The data URI's type image/p ng contains a space, which no type may contain";
    QTest::newRow("at sign in the subtype")
        << QByteArray("data:image/png@2x;base64,QUJD")
        << "The data URI's type image/png@2x contains \"@\", which no type may contain";
    // The byte 0xe9 followed by ";" is not valid UTF-8, so there is no character to show: it is
    // written as an escape inside the type and named as a byte after it.
    QTest::newRow("stray byte in the subtype")
        << QByteArray("data:image/p\xe9;base64,QUJD")
        << "The data URI's type image/p\\xE9 contains the byte 0xe9, which no type may contain";
    QTest::newRow(";base64 before another parameter")
        << QByteArray("data:image/png;base64;charset=utf-8,QUJD")
        << "The data URI's ;base64 must come last, right before its comma";
    QTest::newRow("double quote never closed")
        << QByteArray("<img src=\"data:image/png;base64,QUJD")
        << "The data URI has no closing quote (\")";
    QTest::newRow("single quote never closed")
        << QByteArray("url('data:image/png;base64,QUJD") << "The data URI has no closing quote (')";
    QTest::newRow("url( never closed") << QByteArray("url(data:image/png;base64,QUJD")
                                       << "The url( before the data URI has no closing parenthesis";
    QTest::newRow("a Markdown link never closed")
        << QByteArray("![a](data:image/png;base64,QUJD")
        << "The Markdown link around the data URI has no closing parenthesis";
    QTest::newRow("an autolink never closed") << QByteArray("<data:image/png;base64,QUJD")
                                              << "The < before the data URI has no closing >";
    QTest::newRow("two candidates of a srcset")
        << QByteArray("<img srcset=\"data:image/gif;base64,R0lG 1x, data:image/gif;base64,R0lG "
                      "2x\">")
        << several;
    // Only url( as a whole name opens a CSS URL. After "myurl(" the URI counts as a bare one, so
    // the closing parenthesis falls into its Base64: 6 characters before the URI, 22 up to its
    // data and 4 of data put it at character 33.
    QTest::newRow("another function's parenthesis is data")
        << QByteArray("myurl(data:image/png;base64,QUJD)")
        << "The pasted text is not Base64: ')' at character 33";
    QTest::newRow("no data URI: the text judged as Base64")
        << QByteArray("<img src=\"a.png\">") << "The pasted text is not Base64: '<' at character 1";
    // The "=" belongs to the Base64 alphabet but may only end the data, and a D follows it. That
    // is the first fault, ahead of the "!" further on.
    QTest::newRow("no data URI, a fault before the first odd byte")
        << QByteArray("QU=D hello!") << "The pasted text is not Base64: '=' at character 3";
    // The URI after the NUL is not looked for, so the whole text is judged as bare Base64. Its
    // first fault is the two-byte character after "ab", counted as the third character.
    QTest::newRow("a NUL ends the search for a data URI, at once")
        << QByteArray("ab\xc3\xa9\0 data:image/png;base64,QUJD", 33)
        << "The pasted text is not Base64: '\u00e9' at character 3";
    QTest::newRow("nothing but NULs")
        << QByteArray(1000, '\0') << "The pasted text is not Base64: U+0000 at character 1";
    QTest::newRow("empty") << QByteArray() << "The pasted text is empty";
    QTest::newRow("only whitespace") << QByteArray(" \r\n\t") << "The pasted text is empty";
    QTest::newRow("bare Base64 of no known picture")
        << QByteArray("QUJD")
        << "The pasted Base64 is not a picture of a known type: " + knownPictureTypeNames();
    // The 22 characters before the data and 100,000 valid ones put the fault at 100,023, which the
    // message writes with a thousands separator.
    QTest::newRow("a fault late in the Base64")
        << "data:image/png;base64," + QByteArray(100000, 'A') + '*'
        << "The pasted text is not Base64: '*' at character 100,023";
    // The first character takes three bytes but counts as one. The "*" is the 40th byte of the
    // text and its 38th character, and the message gives the latter.
    QTest::newRow("a fault after non-ASCII before the URI, counted in characters")
        << QByteArray("\xe5\x9b\xbe: <img src=\"data:image/png;base64,QU*\">")
        << "The pasted text is not Base64: '*' at character 38";
    // The escape counts with the three characters it takes in the text: 22 before the data, then
    // QU, %2B and D make 28, so the fault is at 29. Counted in decoded data it would be two less.
    QTest::newRow("a fault after an escape, at its place in the text")
        << QByteArray("data:image/png;base64,QU%2BD*")
        << "The pasted text is not Base64: '*' at character 29";
    // A group needs at least two characters to hold a byte, as one carries only six bits. The R
    // left over after QUJD is therefore a fault and is not dropped.
    QTest::newRow("a lone character")
        << QByteArray("data:image/png;base64,QUJDR")
        << "The pasted text is not Base64: it ends with a group of one character, 'R' at "
           "character 27";

    // Each turn adds a run of one space and a run of one control character, so 2,100 turns make
    // 4,200 runs, more than the 4,096 that the message names as the limit.
    QByteArray alternating;
    for (int i = 0; i < 2100; ++i)
        alternating += " \x01";
    // Spaces and controls at a URL's end are not part of it, but before other data they are, so
    // the reader cannot settle them until it sees what follows. The final "x" makes them data.
    QTest::newRow("more runs of spaces and controls in a row than are held")
        << "data:image/svg+xml,<svg/>" + alternating + "x"
        << "The data URI holds more than 4,096 runs of spaces and control characters in a row";

    const QString empty = "The data URI's data is empty";
    QTest::newRow("own form of an empty file")
        << QByteArray("<img src=\"data:image/gif;base64,\">") << empty;
    QTest::newRow("Base64 of only spaces") << QByteArray("data:image/png;base64,  \r\n ") << empty;
    // The data is not empty as written; it becomes so once %20 and %09 are decoded to a space and
    // a tab and dropped as whitespace.
    QTest::newRow("Base64 of only escaped spaces")
        << QByteArray("data:image/png;base64,%20%09") << empty;
    QTest::newRow("percent-encoded, empty") << QByteArray("url(data:image/svg+xml,)") << empty;

    // What cannot be seen is named; the message goes on past it.
    QTest::newRow("a NUL in the subtype")
        << QByteArray("data:image/a\0b;base64,QUJD", 27)
        << "The data URI's type image/a<U+0000>b contains U+0000, which no type may contain";
    // An override like this would turn around the text after it wherever the message is displayed,
    // so the message writes its code point in its place.
    QTest::newRow("a right-to-left override in the subtype")
        << QByteArray("data:image/\xe2\x80\xaegnp.sh;base64,QUJD")
        << "The data URI's type image/<U+202E>gnp.sh contains U+202E, which no type may contain";
    QTest::newRow("a control character in the type")
        << QByteArray("data:te\x1bxt/plain,x")
        << "The data URI's type is te<U+001B>xt/plain, not a picture";
    QTest::newRow("a byte-order mark in the subtype")
        << QByteArray("data:image/\xef\xbb\xbfpng;base64,QUJD")
        << "The data URI's type image/<U+FEFF>png contains U+FEFF, which no type may contain";
}

void TestTextPicture::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    // An empty text gives steps of 1, 1 and 7: adding one to the size keeps the first step from
    // being zero.
    for (const qsizetype step : {text.size() + 1, qsizetype(1), qsizetype(7)})
        QCOMPARE(readText(text, step).error, message);
}

// Crosses the kinds of subject with a few faults. The kind is stored as an int, a type that Qt
// Test's columns take without any declaration, and subjects() casts it back.
void TestTextPicture::subjects_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const int pasted = int(TextSubject::Kind::Pasted);
    const int dropped = int(TextSubject::Kind::Dropped);
    const int file = int(TextSubject::Kind::File);
    const int input = int(TextSubject::Kind::StandardInput);
    const QByteArray notBase64 = "<p>";
    const QByteArray two = "url(data:image/png;base64,QUJD) url(data:image/png;base64,QUJD)";
    const QString known = knownPictureTypeNames();
    QTest::newRow("pasted, not Base64")
        << pasted << notBase64 << "The pasted text is not Base64: '<' at character 1";
    QTest::newRow("dropped, not Base64")
        << dropped << notBase64 << "The dropped text is not Base64: '<' at character 1";
    QTest::newRow("a file, not Base64")
        << file << notBase64 << "The text of \"page.html\" is not Base64: '<' at character 1";
    QTest::newRow("standard input, not Base64")
        << input << notBase64 << "Standard input is not Base64: '<' at character 1";
    QTest::newRow("dropped, empty") << dropped << QByteArray() << "The dropped text is empty";
    QTest::newRow("a file, empty") << file << QByteArray() << "The text of \"page.html\" is empty";
    QTest::newRow("standard input, empty") << input << QByteArray() << "Standard input is empty";
    QTest::newRow("dropped, of no known picture")
        << dropped << QByteArray("QUJD")
        << "The dropped Base64 is not a picture of a known type: " + known;
    QTest::newRow("a file, of no known picture")
        << file << QByteArray("QUJD")
        << "The Base64 in \"page.html\" is not a picture of a known type: " + known;
    QTest::newRow("standard input, of no known picture")
        << input << QByteArray("QUJD")
        << "The Base64 on standard input is not a picture of a known type: " + known;
    QTest::newRow("a file, two URIs")
        << file << two << "Several data URIs in the text of \"page.html\"";
    QTest::newRow("standard input, two URIs")
        << input << two << "Several data URIs in standard input";
}

// Each message names what the user gave: a paste, a drop, a file, standard
// input.
void TestTextPicture::subjects()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    // The file name is set for every kind, though only the messages about a file may show it. The
    // rows for pasted and dropped text and for standard input thus also check that it stays out of
    // theirs.
    const TextSubject subject{TextSubject::Kind(kind), QStringLiteral("page.html")};
    QCOMPARE(readText(text, 5, subject).error, message);
}

// A text held whole is read through before anything is taken: a late
// fault refuses it at once, and a good one knows its picture's length.
void TestTextPicture::textInMemoryIsCheckedWhole()
{
    const QByteArray bad = "data:image/png;base64," + QByteArray(100000, 'A') + '*';
    // Stays empty if the constructor does not throw, and the comparison after the block then
    // fails; no separate check for a missing exception is needed.
    QString message;
    try {
        // Nothing is read from the object: the constructor itself has to find the fault, which is
        // the text's very last byte.
        TextPicture picture(bad, TextSubject::dropped());
    } catch (const TextError &error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("The dropped text is not Base64: '*' at character 100,023"));
    const QByteArray good = "<img src=\"data:image/png;base64," + QByteArray(100000, 'A') + "\">";
    TextPicture picture(good, TextSubject::pasted());
    // Four characters of Base64 make three bytes and there is no padding, so 100,000 characters
    // give 75,000 bytes. The length is asked for before anything is read from the picture.
    QCOMPARE(picture.sizeHint(), qint64(75000));
}

// Offsets count bytes from zero and numbers count characters from one, so in plain ASCII the
// number is the offset plus one.
void TestTextPicture::characterNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("number");

    QTest::newRow("first") << QByteArray("ab*") << qsizetype(0) << qsizetype(1);
    QTest::newRow("ASCII") << QByteArray("ab*") << qsizetype(2) << qsizetype(3);
    // An offset equal to the text's size is allowed and gives the number that a next character
    // would have.
    QTest::newRow("just past the end") << QByteArray("ab*") << qsizetype(3) << qsizetype(4);
    QTest::newRow("two-byte character") << QByteArray("\xc3\xa9*") << qsizetype(2) << qsizetype(2);
    // Two characters of three bytes each lie before offset 6, so the "*" there is the third
    // character.
    QTest::newRow("three-byte characters")
        << QByteArray("\xe5\x9b\xbe\xe5\x9b\xbe*") << qsizetype(6) << qsizetype(3);
    QTest::newRow("four-byte character")
        << QByteArray("\xf0\x9f\x98\x80*") << qsizetype(4) << qsizetype(2);
    // Offset 2 is the second byte of a three-byte character that begins at offset 1. It gets the
    // number of the character it belongs to, 2, and not one more.
    QTest::newRow("inside a character")
        << QByteArray("a\xe5\x9b\xbe") << qsizetype(2) << qsizetype(2);
    QTest::newRow("stray bytes one each")
        << QByteArray("\xff\x80*") << qsizetype(2) << qsizetype(3);
    // The first byte announces three but only two are there before the "*". Neither is joined to
    // the other, so each counts as a character and the "*" is number 3.
    QTest::newRow("cut-short sequence, byte by byte")
        << QByteArray("\xe5\x9b*") << qsizetype(2) << qsizetype(3);
    QTest::newRow("overlong form, byte by byte")
        << QByteArray("\xc0\xaf*") << qsizetype(2) << qsizetype(3);
    // These three bytes have the shape of a sequence, but they encode a surrogate, which UTF-8
    // does not allow. They count one each, and offset 3 gives 4 instead of 2.
    QTest::newRow("surrogate, byte by byte")
        << QByteArray("\xed\xa0\x80*") << qsizetype(3) << qsizetype(4);
}

void TestTextPicture::characterNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, number);
    QCOMPARE(characterNumberAt(text, offset), number);
}

// Makes a main() without an application object. The include after it is needed because the class
// with Q_OBJECT is defined in a source file: the generated code has to be compiled where the class
// is visible.
QTEST_APPLESS_MAIN(TestTextPicture)
#include "tst_textpicture.moc"
