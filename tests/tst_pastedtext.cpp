/*
 * Checks how text pasted by a user is turned into a located or decoded picture, and how a byte
 * offset in it becomes a character number for people. Rows of sample text go to readPastedText or
 * characterNumberAt, and the outcome is compared field by field. The samples are grouped by
 * outcome: Base64 that stays where it is in the text, data that has to be unescaped into new
 * bytes, text with no data URI, and text refused with a PastedTextError. The tests share no state,
 * so their order does not matter.
 */
#include "forms/pastedtext.h"

#include <QTest>

// Qt Test pairs the slots by name: it runs the one ending in _data first, then the other once for
// each row. A slot renamed without its partner loses its rows.
class TestPastedText : public QObject
{
    Q_OBJECT

private slots:
    void base64InPlace_data();
    void base64InPlace();
    void decodedData_data();
    void decodedData();
    void bareBase64_data();
    void bareBase64();
    void refused_data();
    void refused();
    void characterNumber_data();
    void characterNumber();
};

void TestPastedText::base64InPlace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("type");
    // A byte offset into the text, not into the URI. In the first row the tag up to its quote
    // takes 10 bytes and "data:image/png;base64," another 22, so the data starts at 32.
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("own HTML form")
        << QByteArray("<img src=\"data:image/png;base64,iVBORw0KGgo=\">") << QByteArray("png")
        << qsizetype(32) << QByteArray("iVBORw0KGgo=");
    QTest::newRow("own CSS form") << QByteArray(
                                         "background-image:url(\"data:image/png;base64,QUJD\")")
                                  << QByteArray("png") << qsizetype(44) << QByteArray("QUJD");
    // An empty subtype is accepted as long as the slash is there, and gives an empty type. The
    // refused rows hold the counterpart, "data:image" with no slash at all.
    QTest::newRow("own form of a picture named without an extension")
        << QByteArray("<img src=\"data:image/;base64,QUJD\">") << QByteArray() << qsizetype(29)
        << QByteArray("QUJD");
    QTest::newRow("single quotes, other attributes around")
        << QByteArray("<img alt=\"\" src='data:image/gif;base64,R0lGODlh' width=\"1\">")
        << QByteArray("gif") << qsizetype(39) << QByteArray("R0lGODlh");
    QTest::newRow("url() unquoted") << QByteArray("url(data:image/png;base64,QUJD)")
                                    << QByteArray("png") << qsizetype(26) << QByteArray("QUJD");
    // Spaces on both sides of an unquoted URI are outside the range: the start moves from 26 to
    // 28, and the end stops before the trailing two.
    QTest::newRow("url() unquoted, spaces inside")
        << QByteArray("url(  data:image/png;base64,QUJD  )") << QByteArray("png") << qsizetype(28)
        << QByteArray("QUJD");
    QTest::newRow("URL() in upper case")
        << QByteArray("URL(data:image/png;base64,QUJD)") << QByteArray("png") << qsizetype(26)
        << QByteArray("QUJD");
    // A closing parenthesis ends the data only if url( itself opened it. Here the name before the
    // parenthesis is longer, so nothing opened the URI and the ")" stays in the data, left for the
    // Base64 decoder to judge.
    QTest::newRow("another function's parenthesis is data")
        << QByteArray("myurl(data:image/png;base64,QUJD)") << QByteArray("png") << qsizetype(28)
        << QByteArray("QUJD)");
    QTest::newRow("url() with single quotes")
        << QByteArray("url('data:image/webp;base64,UklG')") << QByteArray("webp") << qsizetype(28)
        << QByteArray("UklG");
    QTest::newRow("CSS rule")
        << QByteArray(".a { background: url(data:image/png;base64,QUJD) no-repeat; }")
        << QByteArray("png") << qsizetype(43) << QByteArray("QUJD");
    // The plus sign in the type is literal and must not turn into a space, as it would under form
    // decoding.
    QTest::newRow("stylesheet line")
        << QByteArray("  .icon{background-image:url(\"data:image/svg+xml;base64,PHN2Zy8+\")}\r\n")
        << QByteArray("svg+xml") << qsizetype(56) << QByteArray("PHN2Zy8+");
    // Keywords match in any case, but the type is returned as it was written, so callers comparing
    // types have to allow for "PNG".
    QTest::newRow("scheme, type and marker in upper case")
        << QByteArray("DATA:IMAGE/PNG;BASE64,QUJD") << QByteArray("PNG") << qsizetype(22)
        << QByteArray("QUJD");
    // The type ends at the first semicolon; the charset parameter is skipped and does not show up
    // in it.
    QTest::newRow("parameters before ;base64")
        << QByteArray("data:image/svg+xml;charset=utf-8;base64,PHN2Zy8+") << QByteArray("svg+xml")
        << qsizetype(40) << QByteArray("PHN2Zy8+");
    QTest::newRow("spaces around ;base64")
        << QByteArray("data:image/png ; base64 ,QUJD") << QByteArray("png") << qsizetype(25)
        << QByteArray("QUJD");
    QTest::newRow("whitespace and CRLF around the text")
        << QByteArray("\r\n\t<img src=\"data:image/png;base64,QUJD\">\r\n") << QByteArray("png")
        << qsizetype(35) << QByteArray("QUJD");
    // The quotes bound the URI first and the whitespace within them is trimmed afterwards, which
    // moves the start from 32 to 33.
    QTest::newRow("whitespace inside the quotes")
        << QByteArray("<img src=\" data:image/png;base64,QUJD \">") << QByteArray("png")
        << qsizetype(33) << QByteArray("QUJD");
    // Line breaks inside the data are kept, since the range is one unbroken slice of the text;
    // only the CRLF at the end is cut off. The range is 10 bytes long, 22 to 32.
    QTest::newRow("wrapped Base64 in a data URI")
        << QByteArray("data:image/png;base64,QUJD\r\nRUZH\r\n") << QByteArray("png")
        << qsizetype(22) << QByteArray("QUJD\r\nRUZH");
    // The start counts the type as escaped: "x%25y" takes 5 bytes in the text though only 3 come
    // back.
    QTest::newRow("escaped type decoded")
        << QByteArray("<img src=\"data:image/x%25y;base64,QQ==\">") << QByteArray("x%y")
        << qsizetype(34) << QByteArray("QQ==");
    // The type comes back with real quotes, spaces and parentheses in it. Code that writes it into
    // markup again has to escape it again.
    QTest::newRow("own escaping of a hostile type undone")
        << QByteArray("<img src=\"data:image/png%22%20onerror%3D%22alert%281%29;base64,QQ==\">")
        << QByteArray("png\" onerror=\"alert(1)") << qsizetype(63) << QByteArray("QQ==");
    // Escapes are undone to raw bytes, here the two UTF-8 bytes of one letter. The same kind of
    // letter written unescaped as a stray byte is refused.
    QTest::newRow("own escaping of a non-ASCII type undone")
        << QByteArray("<img src=\"data:image/p%C3%A9;base64,QQ==\">") << QByteArray("p\xc3\xa9")
        << qsizetype(36) << QByteArray("QQ==");
    // A percent sign without two hex digits after it stands for itself: "%zz" has none and "%4"
    // ends too early.
    QTest::newRow("invalid escapes in the type kept")
        << QByteArray("data:image/x%zz%4;base64,QQ==") << QByteArray("x%zz%4") << qsizetype(25)
        << QByteArray("QQ==");
    // "metadata:" ends in "data:". If it counted, this text would hold two data URIs and be
    // refused as such.
    QTest::newRow("metadata: is another scheme")
        << QByteArray("<img data-x=\"metadata:1\" src=\"data:image/png;base64,QUJD\">")
        << QByteArray("png") << qsizetype(52) << QByteArray("QUJD");
}

void TestPastedText::base64InPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, type);
    QFETCH(qsizetype, start);
    QFETCH(QByteArray, data);
    const PastedPicture picture = readPastedText(text);
    QCOMPARE(picture.imageType, type);
    QCOMPARE(picture.kind, PastedPicture::Kind::Base64);
    // Nothing is copied for plain Base64: the caller reads the data from its own text by the two
    // offsets, so it must keep that text unchanged meanwhile.
    QVERIFY(picture.bytes.isEmpty());
    QCOMPARE(picture.dataStart, start);
    // The end is checked through the slice, so an end one byte too far or too short shows up as
    // different data.
    QCOMPARE(text.mid(picture.dataStart, picture.dataEnd - picture.dataStart), data);
}

void TestPastedText::decodedData_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("isBase64");
    QTest::addColumn<qsizetype>("start");
    // Given as a number here, because the decoded bytes differ from the slice of the text and
    // cannot confirm its end.
    QTest::addColumn<qsizetype>("end");
    QTest::addColumn<QByteArray>("bytes");

    // 54 bytes of text shrink to 46, as each of the four escapes turns from three bytes into one.
    // The offsets still describe the escaped text, 24 to 78.
    QTest::newRow("percent-encoded SVG")
        << QByteArray("url(\"data:image/svg+xml,%3Csvg "
                      "xmlns='http://www.w3.org/2000/svg'%3E%3C/svg%3E\")")
        << QByteArray("svg+xml") << false << qsizetype(24) << qsizetype(78)
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'></svg>");
    // Only the quote that opened the URI closes it, so the double quotes around the SVG's
    // attribute are data.
    QTest::newRow("SVG as written, double quotes inside single")
        << QByteArray("url('data:image/svg+xml;charset=utf8,<svg "
                      "xmlns=\"http://www.w3.org/2000/svg\"/>')")
        << QByteArray("svg+xml") << false << qsizetype(37) << qsizetype(78)
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // One stray percent sign must not spoil the rest: the two escapes are decoded, while "%%",
    // "%zz" and the final "%4" pass through.
    QTest::newRow("lower-case hex decoded, invalid escapes kept")
        << QByteArray("data:image/svg+xml,%3csvg%3e100%%zz%4") << QByteArray("svg+xml") << false
        << qsizetype(19) << qsizetype(37) << QByteArray("<svg>100%%zz%4");
    // A data URI nested in the first one's data is part of that data and does not count as a
    // second. With no quote or url( around it, the outer URI runs to the end of the text.
    QTest::newRow("SVG holding a data URI of its own")
        << QByteArray("data:image/svg+xml,<svg><image href='data:image/png;base64,QUJD'/></svg>")
        << QByteArray("svg+xml") << false << qsizetype(19) << qsizetype(72)
        << QByteArray("<svg><image href='data:image/png;base64,QUJD'/></svg>");
    // Only the percent escapes are undone. The bytes are still Base64 text, "QU+D/=", and not yet
    // the picture.
    QTest::newRow("escaped plus, slash and padding in Base64")
        << QByteArray("<img src=\"data:image/png;base64,QU%2BD%2f%3D\">") << QByteArray("png")
        << true << qsizetype(32) << qsizetype(44) << QByteArray("QU+D/=");
}

void TestPastedText::decodedData()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, type);
    QFETCH(bool, isBase64);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, end);
    QFETCH(QByteArray, bytes);
    const PastedPicture picture = readPastedText(text);
    QCOMPARE(picture.imageType, type);
    // The kind tells the caller what the bytes are: Base64 still to be decoded, or the picture's
    // content itself.
    QCOMPARE(picture.kind,
             isBase64 ? PastedPicture::Kind::EscapedBase64 : PastedPicture::Kind::PercentEncoded);
    QCOMPARE(picture.bytes, bytes);
    QCOMPARE(picture.dataStart, start);
    QCOMPARE(picture.dataEnd, end);
}

void TestPastedText::bareBase64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("own plain form")
        << QByteArray("iVBORw0KGgo=") << qsizetype(0) << QByteArray("iVBORw0KGgo=");
    QTest::newRow("wrapped, whitespace around")
        << QByteArray("\r\n  QUJD\r\nRUZH\r\n") << qsizetype(4) << QByteArray("QUJD\r\nRUZH");
    // Text without a data URI is not refused at this stage, even when it is plainly markup. It is
    // handed on whole as if it were Base64.
    QTest::newRow("no data URI: the decoder judges the text")
        << QByteArray("<img src=\"a.png\">") << qsizetype(0) << QByteArray("<img src=\"a.png\">");
    // Empty text is accepted as an empty range at 0, unlike a data URI whose data is empty, which
    // is refused.
    QTest::newRow("empty") << QByteArray() << qsizetype(0) << QByteArray();
}

void TestPastedText::bareBase64()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, start);
    QFETCH(QByteArray, data);
    const PastedPicture picture = readPastedText(text);
    QCOMPARE(picture.kind, PastedPicture::Kind::BareBase64);
    QVERIFY(picture.bytes.isEmpty());
    QCOMPARE(picture.dataStart, start);
    QCOMPARE(text.mid(picture.dataStart, picture.dataEnd - picture.dataStart), data);
}

void TestPastedText::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    // Messages are compared whole, so rewording one means changing its row. A plain literal
    // streamed into a row is stored as a QString, which is why the column has that type.
    QTest::addColumn<QString>("message");

    const QString several = "Several data URIs in the pasted text";
    QTest::newRow("two img tags") << QByteArray("<img src=\"data:image/png;base64,QUJD\"><img "
                                                "src=\"data:image/gif;base64,R0lG\">")
                                  << several;
    // Base64 may be wrapped over lines, so a line break does not end the first URI; the second one
    // has to be noticed all the same.
    QTest::newRow("two data URIs on two lines")
        << QByteArray("data:image/png;base64,QUJD\r\ndata:image/png;base64,RUZH") << several;
    QTest::newRow("two url()s in one rule")
        << QByteArray(".a{background:url(data:image/png;base64,QUJD),url(data:image/"
                      "png;base64,RUZH)}")
        << several;
    // The closing quote ends the SVG's data, so what follows is a second URI. Compare the accepted
    // SVG that carries one inside its own data.
    QTest::newRow("a second one after an SVG")
        << QByteArray("url(\"data:image/svg+xml,<svg/>\") url(\"data:image/png;base64,QUJD\")")
        << several;
    // The second URI counts although it holds no picture, so the refusal does not depend on its
    // type.
    QTest::newRow("a second one of another type")
        << QByteArray("<img src=\"data:image/png;base64,QUJD\" alt=\"data:text/plain,x\">")
        << several;

    QTest::newRow("text/plain") << QByteArray("data:text/plain;base64,SGk=")
                                << "The data URI's type is text/plain, not a picture";
    QTest::newRow("type as written") << QByteArray("<a href=\"data:Text/HTML;charset=utf-8,<p>\">")
                                     << "The data URI's type is Text/HTML, not a picture";
    // A data URI that names no type is text/plain by definition, so the message names that type
    // instead of leaving a gap. Parameters alone do not change it.
    QTest::newRow("no type") << QByteArray("data:,hello")
                             << "The data URI's type is text/plain, not a picture";
    QTest::newRow("no type before ;base64") << QByteArray("url(data:;base64,QUJD)")
                                            << "The data URI's type is text/plain, not a picture";
    QTest::newRow("parameters without a type")
        << QByteArray("data:;charset=utf-8,x")
        << "The data URI's type is text/plain, not a picture";
    // A type can be as long as the pasted text; cutting it keeps the message readable, with an
    // ellipsis to show that something is left out.
    QTest::newRow("long type shortened")
        << QByteArray("data:" + QByteArray(100, 'x') + ",x")
        << "The data URI's type is "
           "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\u2026, not a picture";

    QTest::newRow("no comma") << QByteArray("<img src=\"data:image/png;base64\">")
                              << "The data URI has no comma between its type and its data";
    QTest::newRow("image with no slash")
        << QByteArray("data:image;base64,QUJD") << "The data URI's type image has no subtype";
    // Spaces are allowed around the semicolons and before the comma, but not within the type
    // itself.
    QTest::newRow("space in the subtype")
        << QByteArray("data:image/p ng;base64,QUJD")
        << "The data URI's type image/p ng contains a space, which no type may contain";
    QTest::newRow("at sign in the subtype")
        << QByteArray("data:image/png@2x;base64,QUJD")
        << "The data URI's type image/png@2x contains \"@\", which no type may contain";
    // A byte that is not valid UTF-8 can only be displayed as the replacement character, so the
    // message also gives its value.
    QTest::newRow("stray byte in the subtype")
        << QByteArray("data:image/p\xe9;base64,QUJD")
        << "The data URI's type image/p\ufffd contains the byte 0xe9, which no type may contain";
    QTest::newRow(";base64 before another parameter")
        << QByteArray("data:image/png;base64;charset=utf-8,QUJD")
        << "The data URI's ;base64 must come last, right before its comma";
    // The ">" is not taken as the end when the quote is missing; guessing there could pass wrong
    // data on to the decoder.
    QTest::newRow("double quote never closed")
        << QByteArray("<img src=\"data:image/png;base64,QUJD>")
        << "The data URI has no closing quote (\")";
    // Inside an open quote the parenthesis is data too, so the complaint is about the quote and
    // not about url(.
    QTest::newRow("single quote never closed") << QByteArray("url('data:image/png;base64,QUJD)")
                                               << "The data URI has no closing quote (')";
    QTest::newRow("url( never closed") << QByteArray("url(data:image/png;base64,QUJD")
                                       << "The url( before the data URI has no closing parenthesis";

    const QString empty = "The data URI's data is empty";
    QTest::newRow("own form of an empty file")
        << QByteArray("<img src=\"data:image/gif;base64,\">") << empty;
    QTest::newRow("Base64 of only spaces") << QByteArray("data:image/png;base64,  \r\n ") << empty;
    // Emptiness is judged after unescaping: "%20%09" is six bytes of text but only a space and a
    // tab.
    QTest::newRow("Base64 of only escaped spaces")
        << QByteArray("data:image/png;base64,%20%09") << empty;
    QTest::newRow("percent-encoded, empty") << QByteArray("url(data:image/svg+xml,)") << empty;

    // What cannot be seen is named; the message goes on past it.
    QTest::newRow("a NUL in the subtype")
        << QByteArray("data:image/a\0b;base64,QUJD", 27)
        << "The data URI's type image/a<U+0000>b contains U+0000, which no type may contain";
    // Put into the message raw, this character would reverse the order of the text after it, so
    // its code point is spelled out in its place.
    QTest::newRow("a right-to-left override in the subtype")
        << QByteArray("data:image/\xe2\x80\xaegnp.sh;base64,QUJD")
        << "The data URI's type image/<U+202E>gnp.sh contains U+202E, which no type may contain";
    QTest::newRow("a control character in the type")
        << QByteArray("data:te\x1bxt/plain,x")
        << "The data URI's type is te<U+001B>xt/plain, not a picture";
    // The character has no width, so without its code point the message would seem to complain
    // about a plain "image/png".
    QTest::newRow("a byte-order mark in the subtype")
        << QByteArray("data:image/\xef\xbb\xbfpng;base64,QUJD")
        << "The data URI's type image/<U+FEFF>png contains U+FEFF, which no type may contain";
}

void TestPastedText::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        readPastedText(text);
    } catch (const PastedTextError &error) {
        QCOMPARE(error.message(), message);
        // A matching refusal ends the test here; going on would reach the QFAIL meant for text
        // that was accepted.
        return;
    }
    QFAIL("accepted");
}

void TestPastedText::characterNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    // Offsets count bytes from 0, numbers count characters from 1. The two differ by one in plain
    // ASCII and drift apart with every longer character.
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("number");

    QTest::newRow("first") << QByteArray("ab*") << qsizetype(0) << qsizetype(1);
    QTest::newRow("ASCII") << QByteArray("ab*") << qsizetype(2) << qsizetype(3);
    // The offset may equal the length of the text, which lets a message point at something missing
    // at the end.
    QTest::newRow("just past the end") << QByteArray("ab*") << qsizetype(3) << qsizetype(4);
    QTest::newRow("two-byte character") << QByteArray("\xc3\xa9*") << qsizetype(2) << qsizetype(2);
    QTest::newRow("three-byte characters")
        << QByteArray("\xe5\x9b\xbe\xe5\x9b\xbe*") << qsizetype(6) << qsizetype(3);
    // One character outside the basic plane counts once, though QString would hold it as two
    // units.
    QTest::newRow("four-byte character")
        << QByteArray("\xf0\x9f\x98\x80*") << qsizetype(4) << qsizetype(2);
    // An offset in the middle of a character gives that character's own number: byte 2 lies inside
    // the one that starts at byte 1, the second.
    QTest::newRow("inside a character")
        << QByteArray("a\xe5\x9b\xbe") << qsizetype(2) << qsizetype(2);
    QTest::newRow("stray bytes one each")
        << QByteArray("\xff\x80*") << qsizetype(2) << qsizetype(3);
    // Bytes that form no complete valid character count one each, so every bad byte moves the
    // number on. The overlong form and the surrogate below follow the same rule, the latter giving
    // 4 after three bytes.
    QTest::newRow("cut-short sequence, byte by byte")
        << QByteArray("\xe5\x9b*") << qsizetype(2) << qsizetype(3);
    QTest::newRow("overlong form, byte by byte")
        << QByteArray("\xc0\xaf*") << qsizetype(2) << qsizetype(3);
    QTest::newRow("surrogate, byte by byte")
        << QByteArray("\xed\xa0\x80*") << qsizetype(3) << qsizetype(4);
}

void TestPastedText::characterNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, number);
    QCOMPARE(characterNumberAt(text, offset), number);
}

// No application object is created, as the functions under test work on byte arrays alone. A test
// that needs events or widgets would need another main macro.
QTEST_APPLESS_MAIN(TestPastedText)
#include "tst_pastedtext.moc"
