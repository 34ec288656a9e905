/*
 * Opens pictures in the real main window, brings up the information dialog through the text box's
 * context menu and reads its cells while it is open. init() builds fresh windows for each row,
 * showInfo() does the opening and closing around a caller's checks, and cleanup() lets background
 * work run out before the next row. Expected lengths are worked out here from the bytes
 * themselves, and the gzip size by the gzip program, which has to be installed. What is known at
 * once is checked first; the compressed sizes only after a wait.
 */
#include "converter/pictureinfodialog.h"
#include "converter/unit1.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "tests/jpegheaders.h"
#include "tests/testsupport.h"
#include "textbox/memoview.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

namespace {

// 300 wide and 16 high, as the rows below expect: the width field is 00 00 01 2C and the height
// field 00 00 00 10. The length 24 is given because the header holds NULs; with 40 filler bytes
// the picture has 64.
const QByteArray png16x300 =
    QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\x2c\0\0\0\x10", 24) + QByteArray(40, 'p');
// A JPEG frame stores its height before its width, so 00 20 and then 00 40 mean 64 × 32. The
// literal is 12 bytes long, NULs included, and ends inside the frame header.
const QByteArray jpeg =
    QByteArray("\xff\xd8\xff\xc0\0\x11\x08\0\x20\0\x40\x03", 12) + QByteArray(30, 'j');
const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">\n"
                       "  <path d=\"M 2 2 L 22 22\"/>\n</svg>\n";

// What `gzip -9n` makes of `text`: a size counted by the tool itself.
qint64 gzipSize(const QByteArray &text)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-9n")});
    gzip.write(text);
    gzip.closeWriteChannel();
    // -1 when gzip can't be started or takes over 30 seconds. No size equals it, so the comparison
    // fails rather than passing by chance.
    return gzip.waitForFinished(30000) ? gzip.readAllStandardOutput().size() : -1;
}

QString bytes(qint64 count)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(count) + QStringLiteral(" 字节");
}

QString characters(qint64 count)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(count) + QStringLiteral(" 字符");
}

} // namespace

// "图片信息…": what each picture held is and costs, shown at once but for
// the compressed sizes, which follow; Esc closes it and stops them.
class TestPictureInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void factsOfOnePicture_data();
    void factsOfOnePicture();
    void factsOfABatch();
    void aLargePictureClosesAtOnce();

private:
    // Opens "图片信息…" from the text box's menu and runs `look` on it
    // while it is open.
    void showInfo(const std::function<void(PictureInfoDialog *)> &look);

    std::unique_ptr<ConverterWindows> w;
};

void TestPictureInfo::init()
{
    w = std::make_unique<ConverterWindows>();
    w->form1()->show();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
}

void TestPictureInfo::cleanup()
{
    // The windows go first and the wait comes after, so compressions started by this row are over
    // before the next one begins and can't slow it or touch it.
    w.reset();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
}

void TestPictureInfo::showInfo(const std::function<void(PictureInfoDialog *)> &look)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            w->mmo1()->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w->mmo1()->viewport(), &event);
    QPointer<QMenu> menu = w->mmo1()->findChild<QMenu *>();
    QVERIFY(menu);
    QAction *info = menu->actions().constLast();
    QCOMPARE(info->text(), QStringLiteral("图片信息…"));
    // trigger() does nothing on a disabled action, and the dialog would then never open.
    QVERIFY(info->isEnabled());
    menu->close();
    ModalDriver driver;
    // Added before the action is triggered, since the step has to be in place when the dialog
    // appears.
    driver.add([&look](QWidget *modal) {
        auto *dialog = qobject_cast<PictureInfoDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("图片信息"));
        // A failed QVERIFY or QCOMPARE returns only from the function it stands in. Failing inside
        // `look` therefore still leads on to the Esc below, and the dialog does not stay open.
        look(dialog);
        // Esc closes it, however far the compressions have come.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    });
    info->trigger();
    // Without this check a dialog that never opened would let the test pass with nothing in `look`
    // having run.
    QVERIFY(driver.finished());
}

void TestPictureInfo::factsOfOnePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("byContent");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("vite");
    QTest::addColumn<QString>("webpack");
    const QString none = QStringLiteral("—");
    const QString yes = QStringLiteral("是");
    const QString no = QStringLiteral("否");
    QTest::newRow("a PNG") << "a.png" << png16x300 << "png" << none << "300 × 16 像素" << yes
                           << yes;
    QTest::newRow("a JPEG named .png") << "photo.png" << jpeg << "jpeg"
                                       << "注意：名称说是 PNG，内容却是 JPEG。"
                                       << "64 × 32 像素" << yes << yes;
    QTest::newRow("a PNG named without an extension") << "scan" << png16x300 << "png"
                                                      << "注意：名称没有扩展名，内容是 PNG。"
                                                      << "300 × 16 像素" << yes << yes;
    QTest::newRow("a PNG whose header ends before its size")
        << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << "png" << none << none << yes << yes;
    // With no width or height of its own, the picture is fitted into the default 300 × 150 box of
    // CSS. The viewBox is square, so the height decides and gives 150 × 150.
    QTest::newRow("an SVG of a viewBox alone: as a browser sizes it")
        << "icon.svg" << svg << "svg+xml" << none << "150 × 150 像素" << yes << yes;
    // The name claims no picture type, so there is nothing for the content to contradict. In the
    // next row .gif does claim one, and the warning appears.
    QTest::newRow("no picture at all: said so, no type to differ from")
        << "notes.txt" << QByteArray("hello") << "不是已知类型的图片" << none << none << yes << yes;
    QTest::newRow("a picture named .gif that is none")
        << "x.gif" << QByteArray("hello") << "不是已知类型的图片"
        << "注意：内容不是已知类型的图片。" << none << yes << yes;
    // Filled up to exactly 4,096 bytes, that is 64 of picture and 4,032 of filler. At this size
    // the Vite row already says no, so its limit is exclusive.
    QTest::newRow("4,096 bytes: over Vite's limit, under webpack's")
        << "big.png" << png16x300 + QByteArray(4096 - png16x300.size(), 'x') << "png" << none
        << "300 × 16 像素" << no << yes;
    // Stored as 123 × 45. Orientation 6 is a quarter turn, so the sides swap to 45 × 123. The
    // metadata is as long as the part of a file read first, which puts the frame beyond it.
    QTest::newRow("a JPEG turned by EXIF, its frame past 1 MiB of metadata")
        << "portrait.jpg"
        << jpegHeaders(exifSegment(6) + jpegMetadata(pictureHeaderLength), 123, 45) << "jpeg"
        << none << "45 × 123 像素" << no << no;
    QTest::newRow("8,096 bytes: over both")
        << "bigger.png" << png16x300 + QByteArray(8096 - png16x300.size(), 'x') << "png" << none
        << "300 × 16 像素" << no << no;
}

void TestPictureInfo::factsOfOnePicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, byContent);
    QFETCH(QString, warning);
    QFETCH(QString, size);
    QFETCH(QString, vite);
    QFETCH(QString, webpack);
    w->form1()->openPicture(w->picture(name, content));
    // The URI takes its type from the name, not from the content: the JPEG called photo.png is
    // counted as image/png.
    const QByteArray type = imageTypeOf(name.toUtf8());
    const QByteArray uri = composeForm(OutputForm::Uri, type, content.toBase64());
    const qint64 shown = w->mmo1()->text().size();
    showInfo([&](PictureInfoDialog *dialog) {
        using Row = PictureInfoDialog::Row;
        QCOMPARE(dialog->shownText(Row::Name, 0), name);
        QCOMPARE(dialog->shownText(Row::TypeByName, 0),
                 type.isEmpty() ? QStringLiteral("—") : QString::fromUtf8(type));
        QCOMPARE(dialog->shownText(Row::TypeByContent, 0), byContent);
        QCOMPARE(dialog->shownText(Row::Warning, 0), warning);
        QCOMPARE(dialog->shownText(Row::Size, 0), size);
        QCOMPARE(dialog->shownText(Row::Bytes, 0), bytes(content.size()));
        QCOMPARE(dialog->shownText(Row::Base64Length, 0), characters(content.toBase64().size()));
        QCOMPARE(dialog->shownText(Row::DataUriLength, 0), characters(uri.size()));
        QCOMPARE(dialog->shownText(Row::ShownLength, 0), characters(shown));
        QCOMPARE(dialog->shownText(Row::Vite, 0), vite);
        QCOMPARE(dialog->shownText(Row::Webpack, 0), webpack);
        if (isSvgType(type)) {
            QVERIFY(dialog->shownText(Row::SvgTextLength, 0).endsWith(QStringLiteral(" 字符")));
            QVERIFY(dialog->facts().first().svgTextUriLength < uri.size());
        } else {
            QCOMPARE(dialog->shownText(Row::SvgTextLength, 0), QStringLiteral("—"));
        }
        // The compressions finish in the background, so the event loop is kept running until they
        // are in; the two cells below have no final value before that.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isComplete(), 60000);
        QCOMPARE(dialog->shownText(Row::Gzip, 0), bytes(gzipSize(uri)));
        QVERIFY(dialog->shownText(Row::Brotli, 0).endsWith(QStringLiteral(" 字节")));
    });
}

// One column a picture, each with its own line's length.
void TestPictureInfo::factsOfABatch()
{
    w->radio("rb2")->setChecked(true);
    w->form1()->openPictures(QStringList{w->picture(QStringLiteral("a.png"), png16x300),
                                         w->picture(QStringLiteral("icon.svg"), svg)});
    // One line per picture, so the line at an index belongs to the column of the same index.
    // Splitting drops the line break, which is not counted in the shown length.
    const QList<QByteArray> lines = w->mmo1()->text().split('\n');
    QCOMPARE(lines.size(), 2);
    showInfo([&](PictureInfoDialog *dialog) {
        using Row = PictureInfoDialog::Row;
        QCOMPARE(dialog->facts().size(), 2);
        QCOMPARE(dialog->shownText(Row::Name, 0), QStringLiteral("a.png"));
        QCOMPARE(dialog->shownText(Row::Name, 1), QStringLiteral("icon.svg"));
        QCOMPARE(dialog->shownText(Row::ShownLength, 0), characters(lines[0].size()));
        QCOMPARE(dialog->shownText(Row::ShownLength, 1), characters(lines[1].size()));
        QCOMPARE(dialog->shownText(Row::Bytes, 1), bytes(svg.size()));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isComplete(), 60000);
        QCOMPARE(dialog->shownText(Row::Gzip, 1),
                 bytes(gzipSize(composeForm(OutputForm::Uri, "svg", svg.toBase64()))));
    });
}

// Past the size anyone inlines, nothing is compressed; below it, closing
// stops the compressions, and the pool is soon idle again.
void TestPictureInfo::aLargePictureClosesAtOnce()
{
    const QByteArray large = png16x300 + QByteArray(17 << 20, 'x');
    w->form1()->openPicture(w->picture(QStringLiteral("large.png"), large));
    showInfo([](PictureInfoDialog *dialog) {
        // Checked without waiting: a picture of 17 MiB must count as complete from the start, with
        // a dash in place of a compressed size.
        QVERIFY(dialog->isComplete());
        QCOMPARE(dialog->shownText(PictureInfoDialog::Gzip, 0), QStringLiteral("—"));
        QCOMPARE(dialog->shownText(PictureInfoDialog::Size, 0), QStringLiteral("300 × 16 像素"));
    });
    QByteArray noise(12 << 20, Qt::Uninitialized);
    // Unlike the filler above, which repeats one byte, these bytes keep changing and give the
    // compressors real work. The loop writes the whole array, which starts out uninitialized.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    w->form1()->openPicture(w->picture(QStringLiteral("noise.png"), png16x300 + noise));
    // The compressions must still be running when showInfo() sends Esc, or stopping them would go
    // untested. The wait below then needs the pool idle within 60 seconds.
    showInfo([](PictureInfoDialog *dialog) { QVERIFY(!dialog->isComplete()); });
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
}

QTEST_MAIN(TestPictureInfo)
#include "tst_pictureinfo.moc"
