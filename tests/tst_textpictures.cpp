/*
 * Drives real converter windows with key presses, drag events, menu actions and scripted dialogs,
 * then checks the text box, the held Base64, the preview file, the clipboard and saved files. Qt
 * Test calls a test slot once, or once per row that its _data slot adds, with init() building new
 * windows before each call and cleanup() destroying them after it. Dialogs are modal, so a test
 * queues its answers on a ModalDriver first, then acts, then checks finished(). The refusal tests
 * share the first picture's state through two members, which openFirstPicture() must fill before
 * checkFirstPictureKept() compares against them.
 */
#include "browser/webbrowser.h"
#include "converter/unit1.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "forms/svgtext.h"
#include "preview/unit2.h"
#include "tests/testsupport.h"
#include "textbox/memoview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Text in, picture out: a data URI, a snippet around one or bare Base64,
// pasted or dropped onto the converter window, takes effect exactly as a
// file with the picture's bytes would; a text that holds no picture is
// refused with a message that says what and where, and changes nothing.
class TestTextPictures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pastedTextConverts_data();
    void pastedTextConverts();
    void ownFormsComeBackByteForByte_data();
    void ownFormsComeBackByteForByte();
    void refusalChangesNothing_data();
    void refusalChangesNothing();
    void refusedPictureDataChangesNothing_data();
    void refusedPictureDataChangesNothing();
    void tooLongIsRefusedBeforeAnythingChanges();
    void textWithFileUrlConvertsTheFile();
    void droppedTextConverts();
    void droppedTextThatIsNoPictureIsRefused();
    void dragIsFetchedOncePerEvent_data();
    void dragIsFetchedOncePerEvent();
    void dropThatRunsOutOfMemoryIsTold();
    void savedPictureIsItsFileByteForByte();
    void savedPastedPictureIsItsDecodedBytes();
    void replacingASavedPictureAsksFirst_data();
    void replacingASavedPictureAsksFirst();
    void failedSaveLosesNothing();
    void saveIsOfferedForOnePictureHeld();
    void copyEntries_data();
    void copyEntries();
    void copiesComeBack_data();
    void copiesComeBack();

private:
    void pasteText(const QByteArray &text);
    // The picture every refusal is checked against: converted first, and
    // after the refusal still the one held, shown, written and previewed.
    void openFirstPicture(ModalDriver &driver);
    void checkFirstPictureKept(const QSignalSpy &navigations);
    // What the text box showed after the first picture. One test object serves every run, so this
    // outlives a run and counts only after openFirstPicture() has set it again.
    QByteArray m_firstShown;
    // The preview file's bytes at that same moment, compared byte for byte so that a rewrite with
    // other content is noticed.
    QByteArray m_firstWritten;
    // Returns null when the window has no such action, so a test that relies on it existing checks
    // the pointer before using it.
    QAction *savePicture() const;
    // Owns the windows of the current run; null outside the span from init() to cleanup().
    std::unique_ptr<ConverterWindows> w;
};

// New windows for each data row keep a held picture, a chosen form or a lowered capacity from
// leaking into the next row. The wait matters because the tests send Ctrl+V to the active window;
// if it fails, Qt Test does not run the test function.
void TestTextPictures::init()
{
    w = std::make_unique<ConverterWindows>();
    w->form1()->show();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
}

void TestTextPictures::cleanup()
{
    w.reset();
}

// The file choice is queued before open() because the file dialog is modal and is answered while
// open() runs. The stored bytes "first" become the Base64 "Zmlyc3Q=", and the type gif comes from
// the file's name, as the bytes themselves are no GIF.
void TestTextPictures::openFirstPicture(ModalDriver &driver)
{
    driver.chooseFile(w->picture(QStringLiteral("first.gif"), "first"));
    w->open(driver);
    m_firstShown = w->mmo1()->text();
    m_firstWritten = fileContent(w->previewPath());
}

// Build the spy after openFirstPicture(): a conversion requests a navigation of its own, and a spy
// made earlier would count it and break the comparison with zero. The directory listing must hold
// a.htm alone, so a temporary file left behind by a refused conversion fails the check too.
void TestTextPictures::checkFirstPictureKept(const QSignalSpy &navigations)
{
    QCOMPARE(ImageType, QByteArray("gif"));
    QCOMPARE(w->form1()->heldText(), QByteArray("first").toBase64());
    QCOMPARE(w->mmo1()->text(), m_firstShown);
    QCOMPARE(fileContent(w->previewPath()), m_firstWritten);
    QCOMPARE(navigations.size(), 0);
    QCOMPARE(entriesOf(w->startPath()), QStringList{QStringLiteral("a.htm")});
}

// Goes through the system clipboard and a real key press, so the window's own paste handling runs.
// The key press is delivered before keyClick() returns, which is why callers can check the result
// at once, and why dialog answers must be queued before this is called.
void TestTextPictures::pasteText(const QByteArray &text)
{
    // Ctrl+V works in the converter's window; a picture converted before
    // brings the preview window to the front first.
    if (w->wb1()->isStarted())
        QTRY_VERIFY_WITH_TIMEOUT(w->form2()->isVisible(), 30000);
    w->form1()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    // Allocated on the heap and never deleted here, because the clipboard takes ownership in
    // setMimeData(). The bytes go in through setData() rather than setText(), so a NUL or a
    // byte-order mark arrives exactly as the row wrote it.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), text);
    QGuiApplication::clipboard()->setMimeData(data);
    QTest::keyClick(w->form1(), Qt::Key_V, Qt::ControlModifier);
}

// Each row pairs a pasted text with the HTML form it must produce. The expected Base64 is always
// the normalized one, without whitespace and with full padding, whatever the input looked like.
void TestTextPictures::pastedTextConverts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("bare Base64 of a PNG")
        << QByteArray("iVBORw0KGgoAAAANSUhEUg==")
        << QByteArray("<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==\">");
    // Ten Base64 characters remain once the line breaks are gone; the last group "AQ" holds one
    // byte, so the form must end in "AQ==".
    QTest::newRow("bare Base64 of a GIF, wrapped at 4 with CRLF, no padding")
        << QByteArray("R0lG\r\nODlh\r\nAQ")
        << QByteArray("<img src=\"data:image/gif;base64,R0lGODlhAQ==\">");
    QTest::newRow("bare Base64 of a JPEG, PEM-style lines")
        << QByteArray("/9j/4AAQ\nSkZJRg==\n")
        << QByteArray("<img src=\"data:image/jpeg;base64,/9j/4AAQSkZJRg==\">");
    // The capitals in PNG must survive: the type is copied from the URI, not replaced by a
    // lower-case one.
    QTest::newRow("data URI alone, type as written")
        << QByteArray("data:image/PNG;base64,QUJD")
        << QByteArray("<img src=\"data:image/PNG;base64,QUJD\">");
    QTest::newRow("CSS rule with an unquoted url()")
        << QByteArray(".logo { background: url(data:image/webp;base64,UklGRg==) no-repeat; }")
        << QByteArray("<img src=\"data:image/webp;base64,UklGRg==\">");
    QTest::newRow("img tag in single quotes, spaces in its Base64")
        << QByteArray("<img alt='x' src='data:image/gif;base64,R0lG ODlh'>")
        << QByteArray("<img src=\"data:image/gif;base64,R0lGODlh\">");
    // "%3Csvg%2F%3E" decodes to the six bytes "<svg/>", which encode to the eight characters
    // "PHN2Zy8+". The form shown is always Base64, even when the URI was not.
    QTest::newRow("percent-encoded SVG")
        << QByteArray("background-image:url(\"data:image/svg+xml,%3Csvg%2F%3E\")")
        << QByteArray("<img src=\"data:image/svg+xml;base64,PHN2Zy8+\">");
    // The quoted title after the space is not part of the address; taking it along would add bytes
    // after "<svg/>" and change the Base64.
    QTest::newRow("a Markdown image with a title, read as CommonMark reads it")
        << QByteArray("![logo](data:image/svg+xml,%3Csvg/%3E \"Logo\")")
        << QByteArray("<img src=\"data:image/svg+xml;base64,PHN2Zy8+\">");
    // The references become quotes before the URI is read, and "#top" is a fragment, not data.
    // What remains is the twelve bytes of <svg a="1"/>, hence sixteen Base64 characters without
    // padding.
    QTest::newRow("an attribute's character references, read as the HTML parser reads them")
        << QByteArray("<img src=\"data:image/svg+xml,<svg a=&quot;1&quot;/>#top\">")
        << QByteArray("<img src=\"data:image/svg+xml;base64,PHN2ZyBhPSIxIi8+\">");
    // In the last group "RB", R is 010001 and B is 000001. The first eight bits, 01000100, are the
    // byte "D", and the four left over, 0001, are dropped, so encoding again gives "RA==" and not
    // "RB==".
    QTest::newRow("leftover bits dropped, as browsers do")
        << QByteArray("data:image/png;base64,QUJDRB")
        << QByteArray("<img src=\"data:image/png;base64,QUJDRA==\">");
}

// Pasting runs with the windows' initial settings, so the text box and the preview file must both
// hold the HTML form, after exactly one navigation.
void TestTextPictures::pastedTextConverts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, form);
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    ModalDriver driver;
    pasteText(text);
    QVERIFY(driver.finished());
    QCOMPARE(w->mmo1()->text(), form);
    QCOMPARE(fileContent(w->previewPath()), form);
    QCOMPARE(navigations.size(), 1);
    // The other forms follow, from the same picture.
    const qsizetype start = form.indexOf(";base64,") + 8;
    // The Base64 starts right after ";base64," and ends before the closing quote and bracket, two
    // characters. For the 38-byte form of "QUJD", start is 32 and 38 - 32 - 2 leaves 4.
    const QByteArray encoded = form.mid(start, form.size() - start - 2);
    QCOMPARE(w->form1()->heldText(), encoded);
    w->radio("rb3")->setChecked(true);
    QCOMPARE(w->mmo1()->text(), encoded);
}

// The names cover what can go into a form's type: a plain extension, one in capitals, none at all,
// and one with a percent sign, which must not be taken for the start of an escape when the form is
// read back.
void TestTextPictures::ownFormsComeBackByteForByte_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("option");
    QTest::newRow("HTML form of a PNG") << "photo.png"
                                        << "rb1";
    QTest::newRow("CSS form of a JPG in capitals") << "photo.JPG"
                                                   << "rb2";
    QTest::newRow("HTML form of a file without extension") << "scan"
                                                           << "rb1";
    QTest::newRow("HTML form of a type with an escaped byte") << "odd.p%g"
                                                              << "rb1";
}

// Opens a file, takes the form the chosen option shows, pastes that form and expects the same
// picture and preview. The preview must match for the CSS row as well, so it does not depend on
// which form the text box shows.
void TestTextPictures::ownFormsComeBackByteForByte()
{
    QFETCH(QString, name);
    QFETCH(QString, option);
    QByteArray bytes;
    // Stepping by 7, which shares no factor with 256, runs through all 256 byte values before
    // repeating, so a byte value that is mangled on the way cannot hide.
    for (int i = 0; i < 3000; ++i)
        bytes += char(i * 7);
    ModalDriver driver;
    driver.chooseFile(w->picture(name, bytes));
    w->open(driver);
    const QByteArray written = fileContent(w->previewPath());
    w->radio(qPrintable(option))->setChecked(true);
    const QByteArray shown = w->mmo1()->text();
    w->radio("rb3")->setChecked(true); // the text box shows something else meanwhile
    // With the old preview gone, the comparison after the paste can only succeed if the paste
    // wrote the file anew.
    QVERIFY(QFile::remove(w->previewPath()));

    pasteText(shown);
    QVERIFY(driver.finished());
    QCOMPARE(fileContent(w->previewPath()), written);
    QCOMPARE(w->form1()->heldText(), bytes.toBase64());
}

// Positions in the messages are counted from 1 over the whole pasted text, including whatever
// stands before the Base64. In the first row the four characters "QUJD" come before the asterisk,
// so it is character 5.
void TestTextPictures::refusalChangesNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("a character outside Base64")
        << QByteArray("QUJD*EFG") << "The pasted text is not Base64: '*' at character 5.";
    // 24 characters of PNG start and 200,000 more come before the "!", which makes it character
    // 200,025. The start alone is enough to recognize a PNG, so this error turns up only after the
    // type is already known, and still nothing may have changed.
    QTest::newRow("found while encoding, past the part that shows the type")
        << QByteArray("iVBORw0KGgoAAAANSUhEUgAA") + QByteArray(200000, 'A') + '!'
        << "The pasted text is not Base64: '!' at character 200,025.";
    // The prefix "data:image/png;base64," is 22 characters long, so after 100,000 more the "!" is
    // number 100,023.
    QTest::newRow("found while encoding a data URI")
        << QByteArray("data:image/png;base64,") + QByteArray(100000, 'A') + "!AAA"
        << "The pasted text is not Base64: '!' at character 100,023.";
    // The two Chinese characters take three bytes each in UTF-8. The question mark is therefore
    // character 44 but byte 48, and the message must give the first.
    QTest::newRow("counted in characters, not bytes")
        << QByteArray("<img alt=\"图片\" src=\"data:image/png;base64,QU?J\">")
        << "The pasted text is not Base64: '?' at character 44.";
    // One Base64 character carries six bits, too few for a byte, so a last group of one cannot be
    // decoded. "R" follows the 22 characters of the prefix and the four of "QUJD", which gives 27.
    QTest::newRow("a lone character in the last group")
        << QByteArray("data:image/png;base64,QUJDR")
        << "The pasted text is not Base64: it ends with a group of one character, 'R' at "
           "character 27.";
    QTest::newRow("thousands grouped")
        << QByteArray(1023, 'A') + '*' << "The pasted text is not Base64: '*' at character 1,024.";
    QTest::newRow("not a picture's type") << QByteArray("data:text/plain;base64,QUJD")
                                          << "The data URI's type is text/plain, not a picture.";
    QTest::newRow("two data URIs")
        << QByteArray("<img src=\"data:image/png;base64,QUJD\"><img src=\"data:image/png;base64,"
                      "QUJD\">")
        << "Several data URIs in the pasted text.";
    // "SGVsbG8sIHdvcmxkIQ==" is valid Base64, so this refusal comes from the decoded bytes. The
    // expected list of types is built by the program's own function, and the row stays right when
    // a type is added.
    QTest::newRow("Base64 of no known picture")
        << QByteArray("SGVsbG8sIHdvcmxkIQ==")
        << "The pasted Base64 is not a picture of a known type: " + knownPictureTypeNames() + '.';
    QTest::newRow("only whitespace") << QByteArray(" \r\n\t ") << "The pasted text is empty.";
    QTest::newRow("a data URI whose data is empty")
        << QByteArray("data:image/gif;base64,") << "The data URI's data is empty.";
    // Spaces inside Base64 are skipped, as a row of pastedTextConverts_data() shows, so data made
    // only of them counts as empty rather than as wrong characters.
    QTest::newRow("a data URI whose Base64 is only spaces")
        << QByteArray("<img src=\"data:image/png;base64,   \">") << "The data URI's data is empty.";
    // What cannot be seen is named by its code point, and the message goes
    // on past it.
    QTest::newRow("a NUL in the type")
        << QByteArray("data:image/a\0b;base64,QUJD", 27)
        << "The data URI's type image/a<U+0000>b contains U+0000, which no type may contain.";
    // The override is three bytes in UTF-8 but one character, the sixth after "iVBOR". Printed raw
    // it would turn round the rest of the message, so its code point stands in for it.
    QTest::newRow("a right-to-left override in the Base64")
        << QByteArray("iVBOR\xe2\x80\xaew0KGgo=")
        << "The pasted text is not Base64: U+202E at character 6.";
    QTest::newRow("a byte-order mark before the Base64")
        << QByteArray("\xef\xbb\xbfiVBORw0KGgo=")
        << "The pasted text is not Base64: U+FEFF at character 1.";
    QTest::newRow("a control character in the Base64")
        << QByteArray("iVBORw0K\x07GgoAAAANSUhEUg==")
        << "The pasted text is not Base64: U+0007 at character 9.";
}

// finished() can be checked straight after the paste, without polling, because the error box opens
// and is acknowledged within the key press.
void TestTextPictures::refusalChangesNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    ModalDriver driver;
    openFirstPicture(driver);
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);

    driver.acknowledgeError();
    pasteText(text);
    QVERIFY(driver.finished());
    QCOMPARE(driver.errors, QStringList{message});
    checkFirstPictureKept(navigations);
}

// A capacity of -1 leaves the text box's limit alone; only the second row lowers it. Its 60 lies
// between the 42 bytes already shown and the 74 needed: 30 bytes make 40 Base64 characters, plus
// 34 of HTML around them.
void TestTextPictures::refusedPictureDataChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<QString>("message");
    // The program that copied it went before handing it over.
    QTest::newRow("empty picture data")
        << QByteArray() << qsizetype(-1) << QStringLiteral("The pasted picture data is empty.");
    // A form of 74 bytes; the one shown is 42.
    QTest::newRow("picture data too long for the text box")
        << QByteArray(30, 'x') << qsizetype(60) << QStringLiteral("Text exceeds memo capacity.");
}

// Refused picture data changes nothing: the type, the held text, the text
// box, "a.htm", the preview and the picture "保存图片…" saves all stay the
// earlier picture's.
void TestTextPictures::refusedPictureDataChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, capacity);
    QFETCH(QString, message);
    ModalDriver driver;
    openFirstPicture(driver);
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    if (capacity >= 0)
        w->mmo1()->setCapacity(capacity);

    // The same steps as in pasteText(), which cannot serve here because it offers text/plain while
    // this test must offer image/png. The preview has to be up first, or it could take the focus
    // away from the window between its activation and the key press.
    QTRY_VERIFY_WITH_TIMEOUT(w->form2()->isVisible(), 30000);
    w->form1()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    driver.acknowledgeError();
    QTest::keyClick(w->form1(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(driver.finished());
    QCOMPARE(driver.errors, QStringList{message});
    checkFirstPictureKept(navigations);
    QVERIFY(savePicture()->isEnabled());
    const QString saved = QDir(w->picturesPath()).filePath(QStringLiteral("saved"));
    // The suggested name shows which type the save entry believes it holds: "picture.gif" proves
    // that the refused PNG did not replace the type, and the saved bytes prove the same for the
    // data.
    QString suggested;
    driver.saveAs(saved, &suggested);
    savePicture()->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("picture.gif"));
    QCOMPARE(fileContent(saved), QByteArray("first"));
}

// The limit of 45 is one byte below what is needed: 12 Base64 characters plus 34 of HTML make 46.
// The first picture's form, 42 bytes, still fits, so only the pasted text can run into the limit.
void TestTextPictures::tooLongIsRefusedBeforeAnythingChanges()
{
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("first.gif"), "first"));
    w->open(driver);
    const QByteArray written = fileContent(w->previewPath());
    // The form of this text would be 46 bytes; the box holds 45.
    w->mmo1()->setCapacity(45);
    driver.acknowledgeError();
    pasteText("data:image/png;base64,QUJDREVGR0hJ");
    QVERIFY(driver.finished());
    QCOMPARE(driver.errors, QStringList{QStringLiteral("Text exceeds memo capacity.")});
    QCOMPARE(ImageType, QByteArray("gif"));
    QCOMPARE(w->form1()->heldText(), QByteArray("first").toBase64());
    QCOMPARE(fileContent(w->previewPath()), written);
}

// A pasted file address is followed to the file rather than read as Base64. The type bmp comes
// from the file's name, and the newline after the address, as a copied line often has, must not
// become part of the path.
void TestTextPictures::textWithFileUrlConvertsTheFile()
{
    const QString path = w->picture(QStringLiteral("linked.bmp"), "linked");
    ModalDriver driver;
    pasteText(QUrl::fromLocalFile(path).toEncoded() + "\n");
    QVERIFY(driver.finished());
    QCOMPARE(fileContent(w->previewPath()),
             QByteArray("<img src=\"data:image/bmp;base64,bGlua2Vk\">"));
}

// Unlike a paste, a drop is converted after the drop event has returned. The missing preview file
// right after dragAndDrop() checks that, and the result is then polled for while the event loop
// runs.
void TestTextPictures::droppedTextConverts()
{
    QMimeData data;
    data.setText(QStringLiteral("<img src=\"data:image/png;base64,QUJD\">"));
    ModalDriver driver;
    QVERIFY(dragAndDrop(w->form1(), data));
    // The program the text came from is let go before it is read.
    QVERIFY(!QFile::exists(w->previewPath()));
    QTRY_COMPARE(fileContent(w->previewPath()),
                 QByteArray("<img src=\"data:image/png;base64,QUJD\">"));
    QVERIFY(driver.finished());
}

// A plain path without a file scheme is read as Base64. Slashes and letters belong to that
// alphabet, so "/tmp/a" passes and the dot, character 7, is the first to be named. The message
// says "dropped" where a paste says "pasted".
void TestTextPictures::droppedTextThatIsNoPictureIsRefused()
{
    QMimeData data;
    data.setText(QStringLiteral("/tmp/a.png"));
    ModalDriver driver;
    driver.acknowledgeError();
    QVERIFY(dragAndDrop(w->form1(), data));
    QTRY_VERIFY(driver.finished());
    QCOMPARE(driver.errors,
             QStringList{QStringLiteral("The dropped text is not Base64: '.' at character 7.")});
    QVERIFY(w->mmo1()->text().isEmpty());
    QVERIFY(!QFile::exists(w->previewPath()));
}

namespace {

// Dragged data as another program offers it: each fetch of it is a
// transfer from that program, counted here.
class CountedMimeData : public QMimeData
{
public:
    // Mutable because retrieveData() is const and has to count.
    mutable int fetches = 0;

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        ++fetches;
        return QMimeData::retrieveData(format, type);
    }
};

} // namespace

// atEnter and atDrop are the exact number of fetches expected during each event, not upper limits.
void TestTextPictures::dragIsFetchedOncePerEvent_data()
{
    QTest::addColumn<QString>("offer");
    QTest::addColumn<int>("atEnter");
    QTest::addColumn<int>("atDrop");
    // Entering the window is answered from a text's formats; the text, which
    // may be a hundred megabytes, crosses over once, when it is dropped.
    QTest::newRow("a text") << "text" << 0 << 1;
    // A list of addresses is read once at each.
    QTest::newRow("a local file") << "file" << 1 << 1;
    QTest::newRow("a browser's picture shown from a data URI") << "data URL" << 1 << 1;
}

// The two events are sent one by one instead of through dragAndDrop(), so that their fetches can
// be counted apart. All three offers describe the bytes "ABC" as a PNG, and so one expected form,
// with "QUJD" in it, serves each row.
void TestTextPictures::dragIsFetchedOncePerEvent()
{
    QFETCH(QString, offer);
    QFETCH(int, atEnter);
    QFETCH(int, atDrop);
    const QByteArray form = "<img src=\"data:image/png;base64,QUJD\">";
    CountedMimeData data;
    if (offer == "text")
        data.setData(QStringLiteral("text/plain;charset=utf-8"), form);
    else if (offer == "file")
        data.setUrls({QUrl::fromLocalFile(w->picture(QStringLiteral("dragged.png"), "ABC"))});
    else
        data.setUrls({QUrl(QStringLiteral("data:image/png;base64,QUJD"))});
    ModalDriver driver;
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->form1(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(data.fetches, atEnter);
    // Reset so that the drop is counted on its own. The count is compared right after the drop
    // event, before polling for the preview lets the event loop run.
    data.fetches = 0;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->form1(), &drop);
    QCOMPARE(data.fetches, atDrop);
    QTRY_COMPARE(fileContent(w->previewPath()), form);
    QVERIFY(driver.finished());
}

namespace {

// Dragged data too large to be taken.
class HugeMimeData : public QMimeData
{
protected:
    // Throws on any fetch, whatever the format; the list of formats stays available, since
    // QMimeData keeps it apart from this call.
    QVariant retrieveData(const QString &, QMetaType) const override { throw std::bad_alloc(); }
};

} // namespace

// Fetching a dropped text happens at the window's error boundary too.
void TestTextPictures::dropThatRunsOutOfMemoryIsTold()
{
    HugeMimeData data;
    // Only registers the format, so that the drag is recognized as a text and the drop goes on to
    // fetch it. The bytes given here are never delivered.
    data.setData(QStringLiteral("text/plain;charset=utf-8"), "not fetched");
    ModalDriver driver;
    driver.acknowledgeError();
    dragAndDrop(w->form1(), data);
    QTRY_VERIFY(driver.finished());
    QCOMPARE(driver.errors, QStringList{QStringLiteral("Out of memory.")});
    QVERIFY(w->mmo1()->text().isEmpty());
    QVERIFY(!QFile::exists(w->previewPath()));
}

// Finds the entry by its caption, so the text here must stay equal to the one in the window, down
// to the ellipsis character.
QAction *TestTextPictures::savePicture() const
{
    for (QAction *action : w->form1()->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("保存图片…"))
            return action;
    }
    return nullptr;
}

void TestTextPictures::savedPictureIsItsFileByteForByte()
{
    QByteArray bytes;
    // i * 31 alone repeats every 256 bytes; adding i / 256 shifts each block by one, so byte 0 is
    // 0 and byte 256 is 1. A block lost, doubled or swapped with its neighbour on the way to the
    // file therefore shows up in the comparison.
    for (int i = 0; i < 70000; ++i)
        bytes += char(i * 31 + i / 256);
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("holiday.jpeg"), bytes));
    w->open(driver);
    QVERIFY(savePicture());
    QVERIFY(savePicture()->isEnabled());
    const QString saved = QDir(w->picturesPath()).filePath(QStringLiteral("saved.jpg"));
    QString suggested;
    driver.saveAs(saved, &suggested);
    savePicture()->trigger();
    QVERIFY(driver.finished());
    // The suggestion is made from the type, not from the file's name: "holiday.jpeg" is offered as
    // "picture.jpg", in the start folder and not in the one the picture came from.
    QCOMPARE(suggested, QDir(w->startPath()).filePath(QStringLiteral("picture.jpg")));
    QCOMPARE(fileContent(saved), bytes);
    // Written whole, then put in place: nothing else is left beside it.
    QCOMPARE(entriesOf(w->picturesPath()),
             (QStringList{QStringLiteral("holiday.jpeg"), QStringLiteral("saved.jpg")}));
}

// What is saved is the decoded picture, not the pasted text: the percent-encoded URI yields the
// six bytes "<svg/>", and svg+xml becomes the extension svg.
void TestTextPictures::savedPastedPictureIsItsDecodedBytes()
{
    ModalDriver driver;
    pasteText("background-image:url(\"data:image/svg+xml,%3Csvg%2F%3E\")");
    const QString saved = QDir(w->picturesPath()).filePath(QStringLiteral("logo.svg"));
    QString suggested;
    driver.saveAs(saved, &suggested);
    savePicture()->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(suggested, QDir(w->startPath()).filePath(QStringLiteral("picture.svg")));
    QCOMPARE(fileContent(saved), QByteArray("<svg/>"));
}

void TestTextPictures::replacingASavedPictureAsksFirst_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("a picture replaced whole") << false;
    // As ">" writes it: the file keeps its identity, and its other name
    // sees the new bytes.
    QTest::newRow("a picture with another name, written over in place") << true;
}

// Tells the two ways of replacing a file apart by its inode number. A file with one name is
// swapped for a new file and gets a new number; a file with a second hard link keeps its number,
// and reading the other name must give the new bytes.
void TestTextPictures::replacingASavedPictureAsksFirst()
{
    QFETCH(bool, linked);
    const QString saved = w->picture(QStringLiteral("kept.gif"), "earlier");
    const QString other = QDir(w->picturesPath()).filePath(QStringLiteral("other.gif"));
    if (linked)
        QVERIFY(::link(QFile::encodeName(saved).constData(),
                       QFile::encodeName(other).constData()) == 0);
    // The struct keyword is required, because stat is also the name of the function called below.
    struct stat before
    {};
    QVERIFY(::stat(QFile::encodeName(saved).constData(), &before) == 0);
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("new.gif"), "GIF89a new"));
    w->open(driver);
    driver.saveAs(saved);
    // Queued after the file choice because the question comes up once a name that exists has been
    // chosen. The test also requires that it is asked exactly once and names the file.
    driver.answer(QMessageBox::Yes);
    savePicture()->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(driver.questions.size(), 1);
    QVERIFY2(driver.questions.first().contains(QStringLiteral("kept.gif")),
             qPrintable(driver.questions.first()));
    QCOMPARE(fileContent(saved), QByteArray("GIF89a new"));
    struct stat after
    {};
    QVERIFY(::stat(QFile::encodeName(saved).constData(), &after) == 0);
    if (linked) {
        QCOMPARE(fileContent(other), QByteArray("GIF89a new"));
        QCOMPARE(after.st_ino, before.st_ino);
    } else {
        QVERIFY(after.st_ino != before.st_ino);
    }
}

// The target path runs through a regular file, so creating it fails with "Not a directory" for any
// user, root included, which a folder without write permission would not ensure. The entry must
// stay enabled afterwards, so the picture can still be saved elsewhere.
void TestTextPictures::failedSaveLosesNothing()
{
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("only.png"), "only"));
    w->open(driver);
    const QByteArray shown = w->mmo1()->text();
    const QString notAFolder = w->picture(QStringLiteral("notes.txt"), "notes");
    const QString saved = notAFolder + QStringLiteral("/picture.png");
    driver.saveAs(saved);
    driver.acknowledgeError();
    savePicture()->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(driver.errors,
             QStringList{QStringLiteral("Cannot create file \"%1\". Not a directory.").arg(saved)});
    QCOMPARE(w->mmo1()->text(), shown);
    QCOMPARE(fileContent(notAFolder), QByteArray("notes"));
    QVERIFY(savePicture()->isEnabled());
}

// Follows the entry through one window's life: disabled at the start, enabled for one picture,
// disabled for a batch of two, and still disabled after a single picture that was refused. The
// last step would fail if the entry looked only at how many files were chosen.
void TestTextPictures::saveIsOfferedForOnePictureHeld()
{
    QVERIFY(savePicture());
    QVERIFY(!savePicture()->isEnabled()); // nothing converted yet
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("one.png"), "one"));
    w->open(driver);
    QVERIFY(savePicture()->isEnabled());
    driver.chooseFiles(
        {w->picture(QStringLiteral("a.png"), "a"), w->picture(QStringLiteral("b.png"), "b")});
    w->button("btn2")->click();
    QVERIFY(driver.finished());
    QVERIFY(!savePicture()->isEnabled()); // several pictures in the box
    // A text too long for the box was never made, so there is nothing to save.
    w->mmo1()->setCapacity(20);
    driver.chooseFile(w->picture(QStringLiteral("long.png"), QByteArray(100, 'x')));
    driver.acknowledgeError();
    w->open(driver);
    QCOMPARE(driver.errors, QStringList{QStringLiteral("Text exceeds memo capacity.")});
    QVERIFY(!savePicture()->isEnabled());
}

// names and contents run in parallel, one content per file name. Rows with no names paste the text
// in pasted instead. copied is the clipboard text expected afterwards, empty where the entry is
// disabled.
void TestTextPictures::copyEntries_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("contents");
    QTest::addColumn<QByteArray>("pasted");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("copied");
    const QString markdown = QStringLiteral("复制为 Markdown");
    const QString uri = QStringLiteral("复制为数据 URI");
    const QString svgText = QStringLiteral("复制为 URL 编码的 SVG");
    const QByteArray abc = "ABC";
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <g/>\n</svg>\n";
    // The compact text of the SVG above: line breaks and indentation between tags are gone, double
    // quotes are single ones, the space is %20 and the closing tag's "<" is %3C.
    const QByteArray svgUri =
        "data:image/svg+xml,<svg%20xmlns='http://www.w3.org/2000/svg'><g/>%3C/svg>";

    QTest::newRow("Markdown: a file's name without the extension")
        << QStringList{"holiday.v2.png"} << QByteArrayList{abc} << QByteArray() << markdown << true
        << QByteArray("![holiday.v2](data:image/png;base64,QUJD)");
    // The file is named a[1]\b].gif. Each bracket and the backslash gets a backslash in front,
    // since an unescaped "]" would end the Markdown description early.
    QTest::newRow("Markdown: brackets and a backslash escaped")
        << QStringList{"a[1]\\b].gif"} << QByteArrayList{abc} << QByteArray() << markdown << true
        << QByteArray("![a\\[1\\]\\\\b\\]](data:image/gif;base64,QUJD)");
    QTest::newRow("Markdown: a batch, one line each")
        << QStringList{"one.png", "[two].jpg"} << QByteArrayList{abc, abc} << QByteArray()
        << markdown << true
        << QByteArray("![one](data:image/png;base64,QUJD)\n"
                      "![\\[two\\]](data:image/jpg;base64,QUJD)");
    QTest::newRow("Markdown: a pasted text is a picture")
        << QStringList() << QByteArrayList() << QByteArray("data:image/png;base64,QUJD") << markdown
        << true << QByteArray("![picture](data:image/png;base64,QUJD)");
    QTest::newRow("the data URI alone, as inside the HTML form")
        << QStringList{"a.png"} << QByteArrayList{abc} << QByteArray() << uri << true
        << QByteArray("data:image/png;base64,QUJD");
    // The content is "ABC", no SVG at all, so the type can only come from the name, read without
    // regard to case and written as svg+xml.
    QTest::newRow("the data URI of an SVG file: svg+xml")
        << QStringList{"logo.Svg"} << QByteArrayList{abc} << QByteArray() << uri << true
        << QByteArray("data:image/svg+xml;base64,QUJD");
    QTest::newRow("the data URIs of a batch, one a line")
        << QStringList{"a.png", "b.gif"} << QByteArrayList{abc, "AB"} << QByteArray() << uri << true
        << QByteArray("data:image/png;base64,QUJD\ndata:image/gif;base64,QUI=");
    const QString favicon = QStringLiteral("复制为网站图标代码");
    QTest::newRow("a page's icon")
        << QStringList{"favicon.ico"} << QByteArrayList{abc} << QByteArray() << favicon << true
        << QByteArray("<link rel=\"icon\" href=\"data:image/ico;base64,QUJD\">");
    QTest::newRow("a page's icon of each picture of a batch, one a line")
        << QStringList{"a.png", "logo.svg"} << QByteArrayList{abc, "AB"} << QByteArray() << favicon
        << true
        << QByteArray("<link rel=\"icon\" href=\"data:image/png;base64,QUJD\">\n"
                      "<link rel=\"icon\" href=\"data:image/svg+xml;base64,QUI=\">");
    QTest::newRow("an SVG file as URL-encoded text")
        << QStringList{"logo.svg"} << QByteArrayList{svg} << QByteArray() << svgText << true
        << svgUri;
    QTest::newRow("a pasted SVG as URL-encoded text")
        << QStringList() << QByteArrayList() << "data:image/svg+xml;base64," + svg.toBase64()
        << svgText << true << svgUri;
    QTest::newRow("a batch: the SVG as text, the PNG as Base64")
        << QStringList{"logo.svg", "a.png"} << QByteArrayList{svg, abc} << QByteArray() << svgText
        << true << svgUri + "\ndata:image/png;base64,QUJD";
    // The 18 bytes of Chinese text would take 54 characters percent-encoded but only 24 in Base64.
    // That outweighs what the plain tags save, so the entry must fall back to Base64.
    const QByteArray caption =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><text y=\"20\">"
        "\xe5\x9b\xbe\xe7\x89\x87\xe8\xbd\xac\xe6\x8d\xa2\xe5\xb7\xa5\xe5\x85\xb7"
        "</text></svg>";
    QTest::newRow("an SVG whose text would be longer than its Base64: Base64")
        << QStringList{"caption.svg"} << QByteArrayList{caption} << QByteArray() << svgText << true
        << "data:image/svg+xml;base64," + caption.toBase64();
    QTest::newRow("a PNG is no SVG: nothing to copy")
        << QStringList{"a.png"} << QByteArrayList{abc} << QByteArray() << svgText << false
        << QByteArray();
    QTest::newRow("a batch without an SVG: nothing to copy")
        << QStringList{"a.png", "b.gif"} << QByteArrayList{abc, abc} << QByteArray() << svgText
        << false << QByteArray();
}

// The text box's copy entries, beside "全部复制", copy each picture held in
// their own way, whatever form the text box shows.
void TestTextPictures::copyEntries()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(QByteArray, pasted);
    QFETCH(QString, entry);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, copied);
    QStringList paths;
    for (qsizetype i = 0; i < names.size(); ++i)
        paths << w->picture(names[i], contents[i]);
    // Selects a form that differs from what the entries copy, so an entry that merely copied the
    // text box would be caught.
    w->radio("rb2")->setChecked(true);
    if (paths.size() == 1)
        w->form1()->openPicture(paths.first());
    else if (paths.size() > 1)
        w->form1()->openPictures(paths);
    else
        pasteText(pasted);
    // A pasted row leaves its own text on the clipboard. Cleared here, the clipboard can only hold
    // what the entry put there, and rows with a disabled entry must find it empty.
    QGuiApplication::clipboard()->clear();

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            w->mmo1()->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w->mmo1()->viewport(), &event);
    // The menu is a child of the text box and may be deleted once it is closed; the QPointer turns
    // null then instead of dangling.
    QPointer<QMenu> menu = w->mmo1()->findChild<QMenu *>();
    QVERIFY(menu);
    QStringList entries;
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->text() == entry)
            chosen = action;
    }
    // The box's own, the table's forms that have an entry, in its order,
    // an SVG's text, the smallest data URIs, then what the window does
    // with a picture.
    QStringList expected = {"&Copy", "Select All", "全部复制"};
    // Reads the captions from the same table the program uses, so a form added there with a
    // caption is expected here without an edit. A null copyCaption means the form has no entry.
    for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row) {
        if (row->copyCaption)
            expected << QString::fromUtf8(row->copyCaption);
    }
    expected << "复制为 URL 编码的 SVG"
             << "复制为最小的数据 URI"
             << "-"
             << "保存图片…"
             << "保存优化的图片…"
             << "图片信息…";
    QCOMPARE(entries, expected);
    QVERIFY(chosen);
    QCOMPARE(chosen->isEnabled(), enabled);
    const QByteArray shown = w->mmo1()->text();
    if (enabled)
        chosen->trigger();
    menu->close();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // mimeData() may be null for an empty clipboard, which counts as no text, as the disabled rows
    // expect. The line after it checks that copying left the text box as it was.
    QCOMPARE(mime ? mime->data(QStringLiteral("text/plain;charset=utf-8")) : QByteArray(), copied);
    QCOMPARE(w->mmo1()->text(), shown);
}

void TestTextPictures::copiesComeBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("type");
    // Adds two rows, a PNG and an SVG, for each form in the table that has a copy caption, so a
    // new copyable form is tested for its way back without a change here.
    for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row) {
        const char *entry = row->copyCaption;
        if (!entry)
            continue;
        QTest::addRow("%s of a PNG", entry)
            << "photo.png" << QString::fromUtf8(entry) << QByteArray("png");
        QTest::addRow("%s of an SVG", entry)
            << "icon.svg" << QString::fromUtf8(entry) << QByteArray("svg+xml");
    }
    QTest::newRow("an SVG as URL-encoded text")
        << "icon.svg" << QStringLiteral("复制为 URL 编码的 SVG") << QByteArray("svg+xml");
}

// What the copy entries copy, pasted back, is the picture again: its
// bytes, or an SVG's compact text.
void TestTextPictures::copiesComeBack()
{
    QFETCH(QString, name);
    QFETCH(QString, entry);
    QFETCH(QByteArray, type);
    // The fill value holds "#" and parentheses on purpose. Left bare, "#" would start a URI's
    // fragment, and ")" could end a url() or a Markdown address, so a copy that does not protect
    // them would come back cut short.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\">\n"
                           "  <rect width=\"4\" height=\"4\" fill=\"#a(1)\"/>\n</svg>\n";
    // The length 16 is given because the PNG start contains NUL bytes, and a plain string literal
    // would end at the first of them.
    const QByteArray bytes = name.endsWith(QLatin1String(".svg"))
                                 ? svg
                                 : QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    w->form1()->openPicture(w->picture(name, bytes));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            w->mmo1()->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w->mmo1()->viewport(), &event);
    QPointer<QMenu> menu = w->mmo1()->findChild<QMenu *>();
    QVERIFY(menu);
    for (QAction *action : menu->actions()) {
        if (action->text() == entry)
            action->trigger();
    }
    menu->close();
    // Another picture takes the first one's place before the paste. Without it the final checks
    // would pass even if the paste did nothing.
    w->form1()->openPicture(w->picture(QStringLiteral("other.gif"), "other"));
    const QByteArray copied =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain;charset=utf-8"));
    pasteText(copied);
    QCOMPARE(ImageType, type);
    // The URL-encoded entry rewrites the SVG, so its way back gives the compacted text and not the
    // original bytes; the other copies carry Base64 and must match byte for byte.
    const QByteArray expected = entry.contains(QLatin1String("SVG")) ? compactSvgText(svg) : bytes;
    QCOMPARE(w->form1()->heldText(), expected.toBase64());
}

QTEST_MAIN(TestTextPictures)
#include "tst_textpictures.moc"
