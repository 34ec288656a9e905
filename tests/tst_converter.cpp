/*
 * Drives the real windows the way a user does and checks what a conversion leaves behind. Pictures
 * come in through the file dialog, the batch dialog, a drop or a paste; the result is looked for
 * in the text box, in the held type and Base64 text, in "a.htm" in the start directory and in the
 * navigateRequested signals of the preview. Dialogs and error boxes are modal, so a test queues
 * its answers in a ModalDriver before the action that opens them. Most failure tests convert one
 * picture first and then check how much of it survives. The last test draws the text box in
 * several palettes and measures its contrast.
 */
#include "browser/webbrowser.h"
#include "converter/errorbox.h"
#include "converter/unit1.h"
#include "encoding/base64.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "messages/program.h"
#include "preview/unit2.h"
#include "tests/testsupport.h"
#include "textbox/memoview.h"
#include "textbox/readablecolours.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

// QtTest runs these slots in the order they are declared, with init() before and cleanup() after
// each one, and around each row where a slot has a _data partner. No row therefore finds windows
// or a start directory that another has used, but what belongs to the whole process, such as the
// clipboard and the application's palette, does carry over.
class TestConverter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithItsFixedLayout();
    void convertsPicture();
    void sameTextLeavesTextBoxUntouched();
    void cancelChangesNothing();
    void failures_data();
    void failures();
    void tooLongPictureIsRefusedUnread();
    void previewShowsNewPictureAfterClose();
    void enterKey_data();
    void enterKey();
    void tabOrderVisitsSelectedOptionOnly();
    void optionSequences_data();
    void optionSequences();
    void optionFailures_data();
    void optionFailures();
    void dropConvertsLikeTheDialog();
    void dropOfAnythingElseDoesNothing_data();
    void dropOfAnythingElseDoesNothing();
    void paste_data();
    void paste();
    void batchShowsSelectedForm_data();
    void batchShowsSelectedForm();
    void batchThenOptionsThenSinglePicture();
    void batchFailureKeepsEarlierOutput();
    void textReadsInEveryTheme_data();
    void textReadsInEveryTheme();

private:
    // Owns the windows under test and hands out the two directories they work with: the start
    // directory, where "a.htm" goes, and the one for pictures. It is empty between cleanup() and
    // the next init().
    std::unique_ptr<ConverterWindows> w;
};

// w is empty by now, thanks to cleanup(). Were it not, the new windows would be built before the
// old ones are destroyed, and two sets would exist side by side for a moment.
void TestConverter::init()
{
    w = std::make_unique<ConverterWindows>();
}

// Runs after a failed test too, so windows left open by an early return do not reach the next one.
void TestConverter::cleanup()
{
    w.reset();
}

void TestConverter::startsWithItsFixedLayout()
{
    QCOMPARE(w->form1()->windowTitle(), applicationTitle());
    // Equal minimum and maximum sizes are what fix the window's size.
    QCOMPARE(w->form1()->minimumSize(), QSize(466, 480));
    QCOMPARE(w->form1()->maximumSize(), QSize(466, 480));
    QVERIFY(!(w->form1()->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->radio("rb1")->isChecked());
    QVERIFY(w->mmo1()->text().isEmpty());
    // Read-only: what is typed into it changes nothing.
    QTest::keyClicks(w->mmo1(), QStringLiteral("typed"));
    // Deleting is tried as well as typing, as a text box can refuse one and still accept the
    // other.
    QTest::keyClick(w->mmo1(), Qt::Key_Backspace);
    QVERIFY(w->mmo1()->text().isEmpty());
    QVERIFY(w->mmo1()->isAsciiOnly());
    QCOMPARE(w->mmo1()->palette().color(QPalette::Base), QColor(230, 247, 255));
    QVERIFY(!w->form2()->isVisible());
    QCOMPARE(w->form2()->windowTitle(), QStringLiteral("浏览窗口"));
    // Both paths are bytes in the file system's encoding. The directory carries its final slash,
    // so the preview file's path is the directory with "a.htm" put straight after it. Starting up
    // alone writes no such file.
    QCOMPARE(w->form1()->startDirectory(), QFile::encodeName(w->startPath()) + '/');
    QCOMPARE(w->form1()->previewFile(), QFile::encodeName(w->startPath()) + "/a.htm");
    QVERIFY(!QFile::exists(w->previewPath()));
}

void TestConverter::convertsPicture()
{
    // The length is given because the ninth byte is NUL: measured as a C string, the array would
    // end after eight bytes, and the test would no longer show that a NUL passes through.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    const QString path = w->picture(QStringLiteral("x.png"), bytes);
    // A spy counts only from its construction, so it has to exist before the picture is opened.
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    ModalDriver driver;
    driver.chooseFile(path);
    w->open(driver);

    const QByteArray form = "<img src=\"data:image/png;base64," + bytes.toBase64() + "\">";
    // The type comes from the file's name. Elsewhere in these tests the contents are plain words,
    // and the type is still jpg, bmp or gif.
    QCOMPARE(ImageType, QByteArray("png"));
    // The held text is the bare Base64, without the HTML around it; the other forms are made from
    // it when an option is selected.
    QCOMPARE(w->form1()->heldText(), bytes.toBase64());
    QCOMPARE(w->mmo1()->text(), form);
    // Written in the start-up directory, not where the picture was chosen.
    QCOMPARE(entriesOf(w->startPath()), QStringList{"a.htm"});
    QCOMPARE(fileContent(w->previewPath()), form);
    QCOMPARE(entriesOf(w->picturesPath()), QStringList{"x.png"});
    QCOMPARE(navigations.size(), 1);
    QCOMPARE(navigations.first().first().toUrl(), QUrl::fromLocalFile(w->previewPath()));
    // The preview appears some time after the request, so the test waits for it, while the text
    // box and the file are already complete when open() returns.
    QTRY_VERIFY_WITH_TIMEOUT(w->form2()->isVisible(), 30000);
    QVERIFY(driver.errors.isEmpty());
}

void TestConverter::sameTextLeavesTextBoxUntouched()
{
    const QString path = w->picture(QStringLiteral("same.gif"), "GIF89a");
    ModalDriver driver;
    driver.chooseFile(path);
    w->open(driver);
    // Both spies start after the first conversion and count the second one alone.
    QSignalSpy replaced(w->mmo1(), &MemoView::textReplaced);
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    // Removed so that finding the file again proves a second write and not a leftover of the
    // first.
    QFile::remove(w->previewPath());
    driver.chooseFile(path);
    w->open(driver);
    QCOMPARE(replaced.size(), 0);
    // The preview file and the preview are still refreshed.
    QCOMPARE(fileContent(w->previewPath()), w->mmo1()->text());
    QCOMPARE(navigations.size(), 1);
}

void TestConverter::cancelChangesNothing()
{
    const QString path = w->picture(QStringLiteral("first.jpg"), "first");
    ModalDriver driver;
    driver.chooseFile(path);
    w->open(driver);
    const QByteArray text = w->mmo1()->text();

    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    driver.cancelDialog();
    w->open(driver);
    // Two dialogs, the one answered and the one cancelled. Without this check, a second dialog
    // that never opened would also leave everything unchanged and pass.
    QCOMPARE(driver.dialogsSeen, 2);
    QCOMPARE(w->mmo1()->text(), text);
    QCOMPARE(ImageType, QByteArray("jpg"));
    QCOMPARE(w->form1()->heldText(), QByteArray("first").toBase64());
    QCOMPARE(fileContent(w->previewPath()), text);
    QCOMPARE(navigations.size(), 0);
    QVERIFY(driver.errors.isEmpty());
}

// The two flags tell how far a conversion gets before it fails. The type and held text change
// first, then the text box, then the preview file, so a text box that is updated while the type is
// not occurs in no row.
void TestConverter::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("typeAndTextUpdated");
    QTest::addColumn<bool>("textBoxUpdated");
    QTest::newRow("typed name of a file that does not exist")
        << "missing"
        << "Cannot open file \"{picture}\". No such file or directory." << false << false;
    QTest::newRow("named pipe chosen")
        << "fifo"
        << "Cannot open file \"{picture}\". It is a named pipe, not a regular file." << false
        << false;
    QTest::newRow("HTML form longer than the text box holds")
        << "capacity"
        << "Text exceeds memo capacity." << true << false;
    QTest::newRow("Base64 text alone longer than the text box holds")
        << "too long"
        << "Text exceeds memo capacity." << true << false;
    QTest::newRow("preview file cannot be created")
        << "create"
        << "Cannot create file \"{preview}\". Is a directory." << true << true;
}

// A first picture, before.bmp, is converted without fault, so that there is an earlier state to
// compare with. Then one fault is set up, after.png is opened, and each result must be the old or
// the new one as the row says.
void TestConverter::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(bool, typeAndTextUpdated);
    QFETCH(bool, textBoxUpdated);

    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("before.bmp"), "before"));
    w->open(driver);
    const QByteArray textBefore = w->mmo1()->text();
    const QByteArray fileBefore = fileContent(w->previewPath());

    // Of other lengths than the picture before, in every form, so that a
    // limit checked against the text already shown would not pass for one
    // checked against the new one.
    const QByteArray after("after, longer");
    const QByteArray newText = composeHtmlForm("png", after.toBase64());
    // The 6 bytes of "before" give 8 Base64 characters and the 13 of "after, longer" give 20. Both
    // types have three letters, so the whole forms differ by the same 12: 42 characters against
    // 54.
    QCOMPARE(newText.size(), textBefore.size() + 12);
    QString path = w->picture(QStringLiteral("after.png"), after);
    if (fault == "missing") {
        path = QDir(w->picturesPath()).filePath(QStringLiteral("never.png"));
    } else if (fault == "fifo") {
        // The pipe has no writer. A plain blocking open for reading would wait for one and hang
        // the test, so the file's kind has to be found out without that.
        path = QDir(w->picturesPath()).filePath(QStringLiteral("pipe.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (fault == "capacity") {
        // One less than the new form, that is 53. The Base64 text of 20 and the old form of 42
        // would both fit, so only a check of the complete new form catches this.
        w->mmo1()->setCapacity(newText.size() - 1);
    } else if (fault == "too long") {
        // One less than the Base64 text, that is 19, so the text is too long even before the HTML
        // is put around it. It is also less than the 42 characters on show, which must stay all
        // the same.
        w->mmo1()->setCapacity(after.toBase64().size() - 1);
    } else if (fault == "create") {
        // A directory under the preview file's name lets the conversion run up to its last step,
        // where creating the file fails.
        QVERIFY(QFile::remove(w->previewPath()));
        QVERIFY(QDir().mkdir(w->previewPath()));
    }
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    // The answers are queued in the order in which they are needed: first the file dialog, then
    // the error box that the failure opens.
    driver.chooseFile(path);
    driver.acknowledgeError();
    w->open(driver);

    message.replace(QStringLiteral("{picture}"), path)
        .replace(QStringLiteral("{preview}"), w->previewPath());
    QCOMPARE(driver.errors, QStringList{message});
    QCOMPARE(driver.errorTitles, QStringList{applicationTitle()});
    QCOMPARE(ImageType, QByteArray(typeAndTextUpdated ? "png" : "bmp"));
    // A text too long to hold is kept as its length alone.
    QCOMPARE(w->form1()->heldText(), fault == "too long"  ? QByteArray()
                                     : typeAndTextUpdated ? QByteArray("YWZ0ZXIsIGxvbmdlcg==")
                                                          : QByteArray("YmVmb3Jl"));
    // The length is kept in the failing cases too: 20 for the new picture even where its text was
    // dropped, and 8 for the old one where the new file was never read.
    QCOMPARE(w->form1()->heldTextLength(), typeAndTextUpdated ? 20 : 8);
    QCOMPARE(w->mmo1()->text(), textBoxUpdated ? newText : textBefore);
    if (fault == "create")
        QVERIFY(QFileInfo(w->previewPath()).isDir());
    else
        QCOMPARE(fileContent(w->previewPath()), fileBefore);
    // No failure asks the preview to load anything, not even when the text box already shows the
    // new form.
    QCOMPARE(navigations.size(), 0);
}

void TestConverter::tooLongPictureIsRefusedUnread()
{
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("before.bmp"), "before"));
    w->open(driver);
    const QByteArray textBefore = w->mmo1()->text();
    const QByteArray fileBefore = fileContent(w->previewPath());
    // Sparse: 3 GiB of picture that costs no disk. Read whole, its text
    // would take 4 GiB, past the text box's capacity as shipped.
    const QString huge = w->picture(QStringLiteral("huge.jpg"), {});
    // The cast comes before the shift, because 3 << 30 is 3221225472 and does not fit a 32-bit
    // int.
    QVERIFY(QFile::resize(huge, qint64(3) << 30));
    // Pins the capacity that the test relies on. The text would be 3 GiB / 3 * 4 = 4294967296
    // characters, about twice this number.
    QCOMPARE(w->mmo1()->capacity(), qsizetype(2147483647));

    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    driver.chooseFile(huge);
    driver.acknowledgeError();
    w->open(driver);
    QCOMPARE(ImageType, QByteArray("jpg"));
    QCOMPARE(w->form1()->heldTextLength(), qsizetype(4) << 30);

    // Every form of it fails as a held text would, and changes nothing.
    for (const char *option : {"rb2", "rb3", "rb1"}) {
        // Queued before the change, since setChecked() runs the option's handler, and with it the
        // error box, before it returns. rb1 is the last in the list because it is selected at the
        // start: checking it then would change nothing and run no handler.
        driver.acknowledgeError();
        w->radio(option)->setChecked(true);
        QVERIFY(driver.finished());
    }
    // One error from opening the picture and one from each of the three options.
    QCOMPARE(driver.errors, QStringList(4, QStringLiteral("Text exceeds memo capacity.")));
    QCOMPARE(w->mmo1()->text(), textBefore);
    QCOMPARE(fileContent(w->previewPath()), fileBefore);
    QCOMPARE(navigations.size(), 0);
    QCOMPARE(entriesOf(w->startPath()), QStringList{"a.htm"});

    // A picture that fits converts as usual afterwards.
    driver.chooseFile(w->picture(QStringLiteral("small.png"), "small"));
    w->open(driver);
    QCOMPARE(w->mmo1()->text(), composeHtmlForm("png", QByteArray("small").toBase64()));
    QCOMPARE(fileContent(w->previewPath()), w->mmo1()->text());
}

void TestConverter::previewShowsNewPictureAfterClose()
{
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("one.png"), "first picture"));
    w->open(driver);
    QTRY_VERIFY_WITH_TIMEOUT(w->form2()->isVisible(), 30000);
    const QByteArray first = QByteArray("first picture").toBase64();
    // Looks for the picture's Base64 in the page that was really loaded, not only in the file on
    // disk.
    QTRY_VERIFY_WITH_TIMEOUT(pageHtml(w->wb1()).contains(QString::fromLatin1(first)), 30000);

    // Closing must only hide the preview: the same window and browser are used again for the
    // second picture.
    w->form2()->close();
    QVERIFY(!w->form2()->isVisible());
    driver.chooseFile(w->picture(QStringLiteral("two.png"), "second picture"));
    w->open(driver);
    QTRY_VERIFY_WITH_TIMEOUT(w->form2()->isVisible(), 30000);
    // Same file name, new content: the page is loaded afresh, not from a cache.
    const QByteArray second = QByteArray("second picture").toBase64();
    QTRY_VERIFY_WITH_TIMEOUT(pageHtml(w->wb1()).contains(QString::fromLatin1(second)), 30000);
}

// opensDialog holds the file mode of the expected dialog, which tells the single choice of btn1
// from the batch choice of btn2. The value -1 means that no dialog may open.
void TestConverter::enterKey_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("opensDialog");
    const int none = -1;
    QTest::newRow("on btn1 presses it") << "btn1" << int(QFileDialog::AnyFile);
    QTest::newRow("on btn2 presses it: the batch dialog")
        << "btn2" << int(QFileDialog::ExistingFiles);
    QTest::newRow("on an option presses btn1") << "rb1" << int(QFileDialog::AnyFile);
    QTest::newRow("in the text box does nothing") << "mmo1" << none;
}

void TestConverter::enterKey()
{
    QFETCH(QString, focus);
    QFETCH(int, opensDialog);
    w->form1()->show();
    // Keyboard focus is given only in an active window, so this has to come before setFocus() and
    // the key press.
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    auto *target = w->form1()->findChild<QWidget *>(focus);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    ModalDriver driver;
    int mode = -1;
    if (opensDialog >= 0) {
        // A step of its own instead of cancelDialog(), because it has to note the file mode while
        // the dialog is open. It therefore counts the dialog itself. The QVERIFY leaves only the
        // lambda, not the test.
        driver.add([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            mode = int(dialog->fileMode());
            ++driver.dialogsSeen;
            // Queued, so that the dialog is closed from its own event loop after this step has
            // returned.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
    }
    // A pressed button runs its handler, and so its dialog, before the key
    // press returns.
    QTest::keyClick(target, Qt::Key_Return);
    // For the text box no step was queued, and both the count of 0 and the mode of -1 say that the
    // key opened nothing.
    QCOMPARE(driver.dialogsSeen, opensDialog >= 0 ? 1 : 0);
    QCOMPARE(mode, opensDialog);
    QVERIFY(driver.finished());
}

void TestConverter::tabOrderVisitsSelectedOptionOnly()
{
    w->form1()->show();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    w->radio("rb2")->setChecked(true);
    w->button("btn1")->setFocus();
    QStringList visited;
    // Four Tabs go once round the window and end on btn1, where they began. The three options
    // count as one stop, the selected one, so rb1 and rb3 must not turn up.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"mmo1", "rb2", "btn2", "btn1"}));
}

// Each step is "action:argument=form,write,selected": the action (click an
// option, press an arrow key in the group, select an option by other means,
// open a picture, change a picture on disk), then what must hold afterwards:
// the form in the text box, whether "a.htm" was written and the preview asked
// to show it (W) or not (-), and which option is selected.
void TestConverter::optionSequences_data()
{
    QTest::addColumn<QString>("script");
    // Before a picture is opened, its type and bytes are empty. The CSS and HTML forms are then
    // still the text that goes round them, while the plain form is nothing at all.
    QTest::newRow("before any picture: CSS, then plain empties the box")
        << "click:rb2=css,-,rb2; click:rb3=plain,-,rb3";
    QTest::newRow("before any picture: CSS, then HTML is written and previewed")
        << "click:rb2=css,-,rb2; click:rb1=html,W,rb1";
    QTest::newRow("with a picture: CSS, plain, then HTML")
        << "open:a.png=html,W,rb1; click:rb2=css,-,rb2; click:rb3=plain,-,rb3; "
           "click:rb1=html,W,rb1";
    // Opening a picture shows its HTML without touching the selection, so the text box and the
    // option disagree for a while. A click on the option already selected is no change and runs no
    // handler, which leaves the HTML there; only a detour through rb2 brings the plain form.
    QTest::newRow("opening while plain is selected shows HTML, selection kept")
        << "click:rb3=plain,-,rb3; open:a.png=html,W,rb3; click:rb3=html,-,rb3; "
           "click:rb2=css,-,rb2; click:rb3=plain,-,rb3";
    QTest::newRow("opening while CSS is selected shows HTML, selection kept")
        << "click:rb2=css,-,rb2; open:b.JPG=html,W,rb2; click:rb2=html,-,rb2; "
           "click:rb1=html,W,rb1";
    // The file gets new bytes on disk, but the expected text is still made from the old ones, so
    // any form that read the file again would differ.
    QTest::newRow("switching forms never re-reads the picture")
        << "open:a.gif=html,W,rb1; change:a.gif=html,-,rb1; click:rb2=css,-,rb2; "
           "click:rb1=html,W,rb1; click:rb3=plain,-,rb3";
    // "empty" is no form's name and so stands for an empty text box. The keys also go round the
    // ends of the group: Up from rb1 selects rb3, and Right from rb3 selects rb1.
    QTest::newRow("arrow keys move the selection and run its handler")
        << "focus:rb1=empty,-,rb1; key:Right=css,-,rb2; key:Down=plain,-,rb3; "
           "key:Left=css,-,rb2; key:Up=html,W,rb1; key:Up=plain,-,rb3; key:Right=html,W,rb1";
    QTest::newRow("selected by other means runs the handler too")
        << "open:c.png=html,W,rb1; select:rb3=plain,-,rb3; select:rb1=html,W,rb1";
}

void TestConverter::optionSequences()
{
    QFETCH(QString, script);
    w->form1()->show();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    // What the windows should be holding: the type and bytes of the last picture opened. Only the
    // "open" action changes them, and the expected text of each step is computed from them.
    QByteArray openedType;
    QByteArray openedBytes;
    int pictures = 0;
    ModalDriver driver;

    for (const QString &step : script.split(QLatin1Char(';'))) {
        // Cuts "open:b.JPG=html,W,rb2" into open, b.JPG, html, W and rb2. The arguments can
        // therefore contain none of the separators, nor a semicolon, which ends a step.
        const QStringList parts = step.trimmed().split(QRegularExpression("[:=,]"));
        QCOMPARE(parts.size(), 5);
        const QString action = parts[0], argument = parts[1], form = parts[2];
        const bool written = parts[3] == "W";
        const QString selected = parts[4];
        // Clearing the file and the spy before each action makes both speak of this step alone; a
        // file left by an earlier one would look like a fresh write.
        QFile::remove(w->previewPath());
        navigations.clear();

        if (action == "click") {
            QTest::mouseClick(w->radio(qPrintable(argument)), Qt::LeftButton);
        } else if (action == "focus") {
            w->radio(qPrintable(argument))->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), w->radio(qPrintable(argument)));
        } else if (action == "key") {
            static const QHash<QString, Qt::Key> keys = {{"Right", Qt::Key_Right},
                                                         {"Down", Qt::Key_Down},
                                                         {"Left", Qt::Key_Left},
                                                         {"Up", Qt::Key_Up}};
            // Sent to whatever has the focus, because an arrow key moves the focus together with
            // the selection. The next key then starts from the new option.
            QTest::keyClick(QApplication::focusWidget(), keys.value(argument));
        } else if (action == "select") {
            w->radio(qPrintable(argument))->setChecked(true);
        } else if (action == "open") {
            // The running number gives each picture other bytes, so a text left from an earlier
            // one cannot pass for the new one.
            openedBytes = "picture " + QByteArray::number(++pictures);
            // Takes what follows the last dot with its case as it is: b.JPG gives JPG, and the
            // form must say so too.
            openedType = argument.section(QLatin1Char('.'), -1).toUtf8();
            driver.chooseFile(w->picture(argument, openedBytes));
            w->open(driver);
        } else if (action == "change") {
            // Overwrites the file but leaves openedBytes alone on purpose: the windows must go on
            // showing what they read when it was opened.
            w->picture(argument, "changed on disk");
        }

        const QByteArray encoded = openedBytes.toBase64();
        const QByteArray expected = form == "html"    ? composeHtmlForm(openedType, encoded)
                                    : form == "css"   ? composeCssForm(openedType, encoded)
                                    : form == "plain" ? encoded
                                                      : QByteArray();
        const QByteArray where = step.toUtf8();
        QVERIFY2(w->mmo1()->text() == expected, where + ": " + w->mmo1()->text());
        // Screen readers hear which form the text box holds.
        const char *const shown = form == "css" ? "rb2" : form == "plain" ? "rb3" : "rb1";
        // The name follows the form on show, not the option selected. After a picture is opened
        // with rb3 selected, the box holds HTML and is named after rb1. An empty box before the
        // first choice is named after rb1 as well.
        QVERIFY2(w->mmo1()->accessibleName() == w->radio(shown)->text(), where);
        QVERIFY2(w->radio(qPrintable(selected))->isChecked(), where);
        QVERIFY2(QFile::exists(w->previewPath()) == written, where);
        // Exactly one request if the step writes the file, and none otherwise.
        QVERIFY2((navigations.size() == 1) == written && navigations.size() <= 1, where);
        if (written)
            QCOMPARE(fileContent(w->previewPath()), composeHtmlForm(openedType, encoded));
    }
    QVERIFY(driver.errors.isEmpty());
}

// textAfter names the form that the box holds after the error. A form that does not fit leaves the
// plain text in place, while a failing preview file comes too late for that: the HTML is already
// shown.
void TestConverter::optionFailures_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("textAfter");
    QTest::newRow("CSS form longer than the text box holds") << "rb2"
                                                             << "capacity"
                                                             << "Text exceeds memo capacity."
                                                             << "plain";
    QTest::newRow("HTML form longer than the text box holds") << "rb1"
                                                              << "capacity"
                                                              << "Text exceeds memo capacity."
                                                              << "plain";
    QTest::newRow("HTML form shown but preview file not created")
        << "rb1"
        << "create"
        << "Cannot create file \"{preview}\". Is a directory."
        << "html";
}

// Starts from the plain form, the shortest one, with "a.htm" removed, so that a change of the text
// box or a newly written file can be told at once.
void TestConverter::optionFailures()
{
    QFETCH(QString, option);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(QString, textAfter);
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("p.png"), "bytes"));
    w->open(driver);
    w->radio("rb3")->setChecked(true);
    const QByteArray encoded = QByteArray("bytes").toBase64();
    QCOMPARE(w->mmo1()->text(), encoded);
    QVERIFY(QFile::remove(w->previewPath()));
    // The 5 bytes of "bytes" make 8 Base64 characters, and the capacity is set to just that. The
    // plain text on show fits exactly, and anything put around it is too much.
    if (fault == "capacity")
        w->mmo1()->setCapacity(encoded.size());
    else
        QVERIFY(QDir().mkdir(w->previewPath()));

    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    driver.acknowledgeError();
    w->radio(qPrintable(option))->setChecked(true);
    QVERIFY(driver.finished());
    message.replace(QStringLiteral("{preview}"), w->previewPath());
    QCOMPARE(driver.errors, QStringList{message});
    QCOMPARE(w->mmo1()->text(), textAfter == "html" ? composeHtmlForm("png", encoded) : encoded);
    // The failed option stays selected; the selection is not put back to match the text still
    // shown.
    QVERIFY(w->radio(qPrintable(option))->isChecked());
    QCOMPARE(navigations.size(), 0);
    if (fault == "capacity")
        QVERIFY(!QFile::exists(w->previewPath()));
}

void TestConverter::dropConvertsLikeTheDialog()
{
    const QByteArray bytes("dropped picture");
    const QString path = w->picture(QStringLiteral("drop.webp"), bytes);
    QMimeData data;
    // One local file is all the offer holds, as a file manager would give it.
    data.setUrls({QUrl::fromLocalFile(path)});
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    QVERIFY(dragAndDrop(w->form1(), data));
    // The file manager is let go before the picture is read.
    QVERIFY(w->mmo1()->text().isEmpty());
    QVERIFY(!QFile::exists(w->previewPath()));

    const QByteArray form = composeHtmlForm("webp", bytes.toBase64());
    QTRY_COMPARE(w->mmo1()->text(), form);
    // Needs no wait of its own: the file is written in the same conversion that filled the text
    // box.
    QCOMPARE(fileContent(w->previewPath()), form);
    QCOMPARE(navigations.size(), 1);
    // The dialog then opens on the dropped file.
    QString selectedOnOpen;
    ModalDriver driver;
    // Notes what the dialog has selected as it opens, then rejects it, so the picture already
    // converted stays. value(0) gives an empty string if nothing is selected, and the comparison
    // below then fails plainly.
    driver.add([&](QWidget *modal) {
        selectedOnOpen = qobject_cast<QFileDialog *>(modal)->selectedFiles().value(0);
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    w->open(driver);
    QCOMPARE(selectedOnOpen, path);
}

void TestConverter::dropOfAnythingElseDoesNothing_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::newRow("web address") << QList<QUrl>{QUrl("https://www.example.com/x.png")} << "";
    // Neither file needs to exist, since an offer of more than one is turned down as it stands.
    // Several pictures go through the batch dialog.
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.png"),
                                              QUrl::fromLocalFile("/tmp/b.png")}
                               << "";
    // The text a browser drags along with a link is the link, no picture.
    QTest::newRow("web address with its text")
        << QList<QUrl>{QUrl("https://www.example.com/x.png")} << "https://www.example.com/x.png";
}

void TestConverter::dropOfAnythingElseDoesNothing()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    QVERIFY(!dragAndDrop(w->form1(), data));
    // An accepted drop is converted only after it has ended, so pending events must run first.
    // Otherwise the checks below would look before a conversion started by mistake could show
    // itself.
    QCoreApplication::processEvents();
    QVERIFY(w->mmo1()->text().isEmpty());
    QVERIFY(!QFile::exists(w->previewPath()));
}

// Each offer makes two rows, one pasted and one dropped, with the same expected result. Where
// nothing may be taken, the type is empty and converts is false.
void TestConverter::paste_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("converts");
    for (const bool dropped : {false, true}) {
        const auto row = [dropped](const QByteArray &name, const QByteArray &offer,
                                   const QByteArray &type, bool converts) {
            QTest::addRow("%s: %s", dropped ? "dropped" : "pasted", name.constData())
                << dropped << QString::fromLatin1(offer) << type << converts;
        };
        row("a file", "file", "bmp", true);
        row("a file whose name is not UTF-8, by its URL", "bytes", "png", true);
        row("the same as a text", "bytesText", "png", true);
        // Picture data of each type the table says other programs offer;
        // of the others, none is taken.
        for (const PictureType *known = pictureTypesBegin(); known != pictureTypesEnd(); ++known) {
            const QByteArray name =
                known->name +
                QByteArray(known->pastedAsData ? " data" : " data, a type not offered");
            // The offer is a MIME type such as image/png, which paste() uses as the format of the
            // raw bytes. Rows come from the program's own table, so a type added there is tested
            // without a change here.
            row(name, "image/" + QByteArray(known->subtype),
                known->pastedAsData ? known->subtype : "", known->pastedAsData);
        }
        row("web address", "url", "", false);
    }
}

// A paste and a drop take the same: a file, named byte for byte, picture
// data as it is, a text.
void TestConverter::paste()
{
    QFETCH(bool, dropped);
    QFETCH(QString, offer);
    QFETCH(QByteArray, type);
    QFETCH(bool, converts);
    // The length is given because the very first byte is NUL and would otherwise end the array at
    // once.
    const QByteArray bytes("\x00\x01raw picture bytes\xff", 20);
    auto *data = new QMimeData;
    if (offer == "file") {
        data->setUrls({QUrl::fromLocalFile(w->picture(QStringLiteral("copied.bmp"), bytes))});
    } else if (offer == "bytes" || offer == "bytesText") {
        // Its neighbour is the name Qt's own reading of the URL would give.
        const QByteArray folder = QFile::encodeName(w->picturesPath());
        // The byte 0xff is not UTF-8 and turns into U+FFFD when decoded, which is written ef bf
        // bd. A name that passed through QString would thus open the neighbour, and the text box
        // would show "the wrong file" in Base64 instead of the bytes above.
        writeRaw(folder + "/x\xff.png", bytes);
        writeRaw(folder + "/x\xef\xbf\xbd.png", "the wrong file");
        // Slashes are kept and other special bytes are escaped, so the name ends in x%FF.png. The
        // URL is then pure ASCII and says exactly which bytes the name has.
        const QByteArray url = "file://" + QByteArray(folder + "/x\xff.png").toPercentEncoding("/");
        if (offer == "bytes")
            data->setUrls({QUrl::fromEncoded(url)});
        else
            data->setText(QString::fromLatin1(url));
    } else if (offer == "url") {
        data->setUrls({QUrl("https://www.example.com/x.png")});
    } else {
        data->setData(offer, bytes);
    }
    w->form1()->show();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    if (dropped) {
        QCOMPARE(dragAndDrop(w->form1(), *data), converts);
        // A drop leaves the data with the test, which has to delete it; the clipboard in the other
        // branch takes it over. Deleting it here, before the wait below, also means that the
        // program cannot go back to it for a conversion that comes later.
        delete data;
    } else {
        QGuiApplication::clipboard()->setMimeData(data);
        // Works wherever the focus is, the text box included.
        w->mmo1()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    }

    const QByteArray form = composeHtmlForm(type, bytes.toBase64());
    QTRY_COMPARE(w->mmo1()->text(), converts ? form : QByteArray());
    // fileContent() gives "<missing>" for a file that does not exist, so one comparison covers
    // both outcomes.
    QCOMPARE(fileContent(w->previewPath()), converts ? form : QByteArray("<missing>"));
    QCOMPARE(navigations.size(), converts ? 1 : 0);
}

void TestConverter::batchShowsSelectedForm_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("html");
    // The contents "one", "two!" and "three" need no, two and one padding characters. The forms
    // stand one to a line in the order chosen, with no newline after the last, and JPG keeps its
    // capitals.
    QTest::newRow("HTML: written and previewed")
        << "rb1"
        << QByteArray("<img src=\"data:image/png;base64,b25l\">\n"
                      "<img src=\"data:image/JPG;base64,dHdvIQ==\">\n"
                      "<img src=\"data:image/gif;base64,dGhyZWU=\">")
        << true;
    QTest::newRow("CSS: shown only")
        << "rb2"
        << QByteArray("background-image:url(\"data:image/png;base64,b25l\")\n"
                      "background-image:url(\"data:image/JPG;base64,dHdvIQ==\")\n"
                      "background-image:url(\"data:image/gif;base64,dGhyZWU=\")")
        << false;
    QTest::newRow("plain: shown only") << "rb3" << QByteArray("b25l\ndHdvIQ==\ndGhyZWU=") << false;
}

void TestConverter::batchShowsSelectedForm()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, expected);
    QFETCH(bool, html);
    w->radio(qPrintable(option))->setChecked(true);
    const QStringList paths = {w->picture("1.png", "one"), w->picture("2.JPG", "two!"),
                               w->picture("3.gif", "three")};
    // From here on, the file and the spy tell of the batch alone and not of the option selected
    // before it.
    QFile::remove(w->previewPath());
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    ModalDriver driver;
    driver.chooseFiles(paths);
    w->button("btn2")->click();
    QVERIFY(driver.finished());

    QCOMPARE(w->mmo1()->text(), expected);
    QCOMPARE(fileContent(w->previewPath()), html ? expected : QByteArray("<missing>"));
    QCOMPARE(navigations.size(), html ? 1 : 0);
    if (html) {
        QTRY_VERIFY_WITH_TIMEOUT(w->form2()->isVisible(), 30000);
        // The contents are words and not real images, so the test counts the elements in the page
        // and does not look for anything drawn.
        QTRY_VERIFY_WITH_TIMEOUT(pageHtml(w->wb1()).count(QStringLiteral("<img")) == 3, 30000);
    }
}

void TestConverter::batchThenOptionsThenSinglePicture()
{
    const QByteArray html("<img src=\"data:image/png;base64,b25l\">\n"
                          "<img src=\"data:image/bmp;base64,dHdv\">");
    ModalDriver driver;
    driver.chooseFiles({w->picture("a.png", "one"), w->picture("b.bmp", "two")});
    w->button("btn2")->click();
    QCOMPARE(w->mmo1()->text(), html);

    // Each switch rebuilds the lines for both pictures from what is held, so the batch must be
    // kept as separate pictures and not as one finished text.
    w->radio("rb2")->setChecked(true);
    QCOMPARE(w->mmo1()->text(), QByteArray("background-image:url(\"data:image/png;base64,b25l\")\n"
                                           "background-image:url(\"data:image/bmp;base64,dHdv\")"));
    w->radio("rb3")->setChecked(true);
    QCOMPARE(w->mmo1()->text(), QByteArray("b25l\ndHdv"));
    // Removed so that the file found after the switch back to HTML was written by that switch.
    QFile::remove(w->previewPath());
    w->radio("rb1")->setChecked(true);
    QCOMPARE(fileContent(w->previewPath()), html);

    // A single picture afterwards: back to one picture, HTML form first.
    w->radio("rb2")->setChecked(true);
    driver.chooseFile(w->picture("c.gif", "single"));
    w->open(driver);
    QCOMPARE(w->mmo1()->text(), QByteArray("<img src=\"data:image/gif;base64,c2luZ2xl\">"));
    // Shows that the batch is forgotten: the plain form is the single picture's alone, without
    // a.png or b.bmp.
    w->radio("rb3")->setChecked(true);
    QCOMPARE(w->mmo1()->text(), QByteArray("c2luZ2xl"));
    QVERIFY(driver.errors.isEmpty());
}

void TestConverter::batchFailureKeepsEarlierOutput()
{
    ModalDriver driver;
    driver.chooseFile(w->picture("before.png", "before"));
    w->open(driver);
    const QByteArray before = w->mmo1()->text();

    // Listed like any file, opens, and fails to read: reading a process's
    // memory at address 0 is an input/output error.
    const QString broken = QDir(w->picturesPath()).filePath("2.png");
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), broken));
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    // The unreadable file stands between two good ones. By the time it fails, one picture has
    // already been read, and that one must not show up in the text box or the file either: a batch
    // counts whole or not at all.
    driver.chooseFiles({w->picture("1.png", "one"), broken, w->picture("3.png", "three")});
    driver.acknowledgeError();
    w->button("btn2")->click();
    QVERIFY(driver.finished());
    QCOMPARE(
        driver.errors,
        QStringList{QStringLiteral("Cannot read file \"%1\". Input/output error.").arg(broken)});
    QCOMPARE(w->mmo1()->text(), before);
    QCOMPARE(fileContent(w->previewPath()), before);
    QCOMPARE(navigations.size(), 0);
    // Switching forms still shows the earlier picture.
    w->radio("rb3")->setChecked(true);
    QCOMPARE(w->mmo1()->text(), QByteArray("before").toBase64());
}

namespace {

// A dark Fusion palette, as dark desktops and KDE's dark schemes give one.
QPalette darkPalette()
{
    QPalette dark;
    // Focused and unfocused windows get the same colours, so the two states differ only in what
    // the text box itself makes of them. The disabled group follows separately, with dimmer text.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(53, 53, 53));
        dark.setColor(group, QPalette::WindowText, Qt::white);
        dark.setColor(group, QPalette::Base, QColor(42, 42, 42));
        dark.setColor(group, QPalette::Text, QColor(238, 238, 236));
        dark.setColor(group, QPalette::Button, QColor(53, 53, 53));
        dark.setColor(group, QPalette::ButtonText, Qt::white);
        dark.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(group, QPalette::HighlightedText, QColor(230, 230, 230));
    }
    dark.setColor(QPalette::Disabled, QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::Disabled, QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(145, 145, 144));
    dark.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    // Grey 145 on the grey 80 above is the closest pair of text and background set here, which
    // makes the disabled selection the hardest case of this palette.
    dark.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(145, 145, 144));
    return dark;
}

// The strongest contrast of any pixel of `area` with its most common
// colour, its background, which it also gives.
qreal strongestContrast(const QImage &image, const QRect &area, QColor *background)
{
    // Counts how often each exact colour occurs. Most of the area lies between the letters, so the
    // most frequent colour is the background. Letter edges are blends of text and background with
    // less contrast, which is why the strongest value is wanted: it belongs to the core of a
    // stroke.
    QHash<QRgb, int> counts;
    // bottom() and right() of a QRect are the last row and column inside it, hence <=: a top of 4
    // and a height of 10 give a bottom of 13.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    *background = QColor(common);
    // 1 is the ratio of a colour with itself, so an area without any text gives 1 and fails the
    // test's limit.
    qreal strongest = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, contrastRatio(QColor(it.key()), *background));
    return strongest;
}

} // namespace

void TestConverter::textReadsInEveryTheme_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("selected");
    // Two palettes, three states, and text selected or not make twelve rows. The default palette
    // is read while the table is built, before any row has replaced it.
    const QList<std::pair<const char *, QPalette>> palettes = {{"default", QApplication::palette()},
                                                               {"dark Fusion", darkPalette()}};
    for (const auto &[name, palette] : palettes) {
        for (const char *state : {"active", "inactive", "disabled"}) {
            for (const bool selected : {false, true}) {
                QTest::addRow("%s, %s%s", name, state, selected ? ", selected" : "")
                    << palette << QString::fromLatin1(state) << selected;
            }
        }
    }
}

void TestConverter::textReadsInEveryTheme()
{
    QFETCH(QPalette, palette);
    QFETCH(QString, state);
    QFETCH(bool, selected);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(palette);
    // The palette belongs to the whole application, and new windows from init() would not undo it.
    // The guard puts it back on an early return from a failed check too. It refers to `before`,
    // which is declared first and so outlives it.
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    MemoView *const mmo1 = w->mmo1();
    // Large, so that whole pixels of a stroke take the text's own colour.
    QFont font = mmo1->font();
    font.setPixelSize(28);
    mmo1->setFont(font);
    mmo1->setText("<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ"
                  "AAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\">");
    if (selected)
        mmo1->selectAll();
    // A second window whose only use is to take the activation away in the "inactive" rows. It is
    // never shown in the others.
    QWidget other;
    w->form1()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w->form1()));
    if (state == QLatin1String("inactive")) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else {
        w->form1()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    }
    // Comes after the activation, so that the window is already in the wanted state. In an
    // inactive window setFocus() only notes who gets the focus later, and a disabled text box
    // takes none.
    mmo1->setEnabled(state != QLatin1String("disabled"));
    mmo1->setFocus();

    // Grabs the text area alone, so that the frame and scroll bars add no colours to the count.
    const QImage image = mmo1->viewport()->grab().toImage();
    // The first line's band of the text area, inside the margin.
    const QRect line(4, 4, image.width() - 8, QFontMetrics(font).height() - 4);
    QColor background;
    const qreal contrast = strongestContrast(image, line, &background);
    // Without a selection the background must be the same pale blue in either palette and any
    // state. With one, the most common colour is that of the selection, which may differ, so only
    // the contrast is checked.
    if (!selected)
        QCOMPARE(background, QColor(230, 247, 255));
    QVERIFY2(contrast >= readableContrast,
             qPrintable(QStringLiteral("the text's contrast with %1 is %2")
                            .arg(background.name())
                            .arg(contrast, 0, 'f', 2)));
}

// Widgets, the clipboard and palettes need an application object, which this main function creates
// before the tests run.
QTEST_MAIN(TestConverter)
#include "tst_converter.moc"
