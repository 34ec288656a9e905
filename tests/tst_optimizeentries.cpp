/*
 * Drives the optimiser through the text box's context menu, as a user would, and checks what
 * reaches the clipboard, the saved file and the information dialog. Each test opens pictures in
 * fresh windows, fetches a menu action by its caption and triggers it. The work runs in the
 * background, so the tests then wait for the clipboard or the dialog to change. An empty clipboard
 * stands for "no result yet", which is why it is cleared before each copy that is checked.
 */
#include "converter/pictureinfodialog.h"
#include "converter/unit1.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "optimizer/optimizer.h"
#include "tests/jpegfixtures.h"
#include "tests/optimizerfixtures.h"
#include "tests/testsupport.h"
#include "textbox/memoview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Gives the raw UTF-8 bytes, or an empty array when the clipboard has no data of this type; the
// tests wait on that difference.
QByteArray clipboardText()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime ? mime->data(QStringLiteral("text/plain;charset=utf-8")) : QByteArray();
}

// A photo's worth of noise, which takes the JPEG optimiser a good while.
QByteArray largeJpeg()
{
    // 24 million pixels, so that the work is still going on when the progress dialog is looked for
    // and stopped.
    JpegRecipe recipe;
    recipe.width = 6000;
    recipe.height = 4000;
    recipe.quality = 95;
    return makeJpeg(recipe);
}

} // namespace

// The window's ways to the optimiser: "复制为最小的数据 URI", "保存优化的图片…"
// and "图片信息…"'s rows, each giving the proven results; the work off the
// window's thread, its progress shown with the picture's name once it takes a
// while, Esc stopping it, the window answering meanwhile, and a result once
// made given again at once.
class TestOptimizeEntries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entriesGiveTheProvenResults_data();
    void entriesGiveTheProvenResults();
    void aBatchGivesALineEach();
    void progressEscAndAnsweringMeanwhile();

private:
    QAction *entry(const QString &caption) const;
    std::unique_ptr<ConverterWindows> w;
};

void TestOptimizeEntries::init()
{
    // Qt Test calls this before every test function and every row, so no picture or result made
    // earlier carries over.
    w = std::make_unique<ConverterWindows>();
    QGuiApplication::clipboard()->clear();
}

void TestOptimizeEntries::cleanup()
{
    w.reset();
}

// The text box's menu entry of that caption, as a person finds it.
QAction *TestOptimizeEntries::entry(const QString &caption) const
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            w->mmo1()->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(w->mmo1()->viewport(), &event);
    // Null when the event brought up no menu. A caption that is not found also gives null, so
    // callers that check the action fail cleanly.
    QMenu *menu = w->mmo1()->findChild<QMenu *>();
    if (!menu)
        return nullptr;
    QAction *found = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == caption)
            found = action;
    }
    // Closed before the action is triggered, so that no popup is in the way of a dialog it opens.
    // Callers use the action at once, before going back to the event loop.
    menu->close();
    return found;
}

void TestOptimizeEntries::entriesGiveTheProvenResults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("sameType");
    QTest::addColumn<QByteArray>("smallestType");
    // One of each format's, as the formats' suites prove them all.
    QList<QByteArray> seen;
    for (const OptimizerFixture &fixture : pngFixtures() + jpegFixtures() + gifWebpBmpFixtures()) {
        const QByteArray type = pictureSubtypeOf(fixture.bytes);
        // Skips a format already taken, and a fixture for which no result of either kind is
        // expected. Such a fixture is not added to `seen`, so a later one of its format can still
        // stand for it.
        if (seen.contains(type) || fixture.sameType.isEmpty() && fixture.smallestType.isEmpty())
            continue;
        seen << type;
        QTest::newRow(fixture.name.constData())
            << fixture.bytes << fixture.sameType << fixture.smallestType;
    }
}

void TestOptimizeEntries::entriesGiveTheProvenResults()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, sameType);
    QFETCH(QByteArray, smallestType);
    // A file extension, used for the file's name and for what the dialog shows. The data URI holds
    // a media subtype instead, hence mediaSubtypeOf() below.
    const QByteArray type = pictureTypeOf(bytes)->extensions[0];
    w->form1()->openPicture(w->picture(QStringLiteral("picture.") + type, bytes));
    const std::optional<PictureLook> look = decodePicture(bytes);

    QAction *copy = entry(QStringLiteral("复制为最小的数据 URI"));
    QVERIFY(copy && copy->isEnabled());
    copy->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!clipboardText().isEmpty(), 60000);
    QByteArray copiedType;
    const QByteArray smallest = dataUriBytes(clipboardText(), copiedType);
    QCOMPARE(copiedType, smallestType.isEmpty() ? mediaSubtypeOf(type) : smallestType);
    // Equal size is allowed, because the original itself is copied where no smaller form was
    // found.
    QVERIFY(smallest.size() <= bytes.size());
    if (look && !smallestType.isEmpty()) {
        const std::optional<PictureLook> back = decodePicture(smallest);
        QVERIFY(back && showsTheSame(*look, *back));
    }

    // Made once: asked again, at once, before any event is handled.
    QGuiApplication::clipboard()->clear();
    entry(QStringLiteral("复制为最小的数据 URI"))->trigger();
    // Checked without waiting: no event has been handled since the trigger, so the text can only
    // come from a result already kept.
    QVERIFY(!clipboardText().isEmpty());

    {
        ModalDriver driver;
        QString suggested;
        // The name has no extension, so the file is read back under exactly this path; the name
        // offered by the dialog is checked separately.
        const QString saved = w->picturesPath() + QStringLiteral("/saved");
        driver.saveAs(saved, &suggested);
        entry(QStringLiteral("保存优化的图片…"))->trigger();
        QVERIFY(driver.finished());
        const QByteArray resultType = sameType.isEmpty() ? QByteArray(type) : sameType;
        QCOMPARE(suggested.mid(suggested.lastIndexOf(QLatin1Char('/')) + 1),
                 QString::fromLatin1(savedPictureName(resultType)));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // With no smaller picture of the same type, saving writes the original's bytes unchanged.
        if (sameType.isEmpty()) {
            QCOMPARE(written, bytes);
        } else {
            QVERIFY(written.size() < bytes.size());
            QCOMPARE(pictureSubtypeOf(written), sameType);
        }
    }

    ModalDriver info;
    info.add([&](QWidget *modal) {
        auto *dialog = qobject_cast<PictureInfoDialog *>(modal);
        QVERIFY(dialog);
        // Waits inside the modal step: the dialog opens before its results are there and fills
        // them in as events are handled.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isOptimized(), 60000);
        QCOMPARE(dialog->shownText(PictureInfoDialog::OptimizedType, 0),
                 QString::fromLatin1(sameType.isEmpty() ? type : sameType));
        QCOMPARE(dialog->shownText(PictureInfoDialog::SmallestType, 0),
                 QString::fromLatin1(copiedType));
        const QString saving = dialog->shownText(PictureInfoDialog::OptimizedSaving, 0);
        QVERIFY2(sameType.isEmpty() ? saving.startsWith(QStringLiteral("保持原样："))
                                    : saving.endsWith(QStringLiteral(" %")),
                 qPrintable(saving));
        // The dialog has to be closed here, or the trigger below would not return.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    entry(QStringLiteral("图片信息…"))->trigger();
    QVERIFY(info.finished());
}

void TestOptimizeEntries::aBatchGivesALineEach()
{
    QStringList paths;
    QList<QByteArray> originals;
    for (const OptimizerFixture &fixture : gifWebpBmpFixtures() + jpegFixtures()) {
        // Takes the first three fixtures that have a smaller form, so that each line can be held
        // to be smaller than its original.
        if (fixture.smallestType.isEmpty() || paths.size() == 3)
            continue;
        const QByteArray type = pictureTypeOf(fixture.bytes)->extensions[0];
        paths << w->picture(QStringLiteral("p%1.").arg(paths.size()) + type, fixture.bytes);
        originals << fixture.bytes;
    }
    QCOMPARE(paths.size(), 3);
    w->form1()->openPictures(paths);
    QAction *save = entry(QStringLiteral("保存优化的图片…"));
    // With several pictures open there is no single file to save, and the entry is disabled.
    QVERIFY(save && !save->isEnabled());
    entry(QStringLiteral("复制为最小的数据 URI"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!clipboardText().isEmpty(), 60000);
    const QByteArrayList lines = clipboardText().split('\n');
    QCOMPARE(lines.size(), 3);
    // Line i must belong to picture i, so this also proves that the order of the pictures is kept.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray type;
        const QByteArray bytes = dataUriBytes(lines[i], type);
        const std::optional<PictureLook> look = decodePicture(originals[i]);
        const std::optional<PictureLook> back = decodePicture(bytes);
        QVERIFY(look && back && showsTheSame(*look, *back));
        QVERIFY(bytes.size() < originals[i].size());
    }
}

void TestOptimizeEntries::progressEscAndAnsweringMeanwhile()
{
    w->form1()->openPicture(w->picture(QStringLiteral("长的照片.jpg"), largeJpeg()));
    entry(QStringLiteral("复制为最小的数据 URI"))->trigger();
    // After a moment, the progress, with the picture's name.
    QPointer<QProgressDialog> progress;
    // The assignment is part of the condition and is repeated at every try, as the dialog does not
    // exist at first. The QPointer turns null if the window deletes it later.
    QTRY_VERIFY_WITH_TIMEOUT(
        (progress = w->form1()->findChild<QProgressDialog *>()) && progress->isVisible(), 30000);
    QVERIFY(progress->labelText().contains(QStringLiteral("长的照片.jpg")));
    QVERIFY(!progress->isModal());
    // The window answers meanwhile: another option shows its form.
    w->radio("rb2")->click();
    // The text changes while the optimiser is still at work, which shows that the window's thread
    // is not blocked.
    QVERIFY(w->mmo1()->text().startsWith("background-image:url("));
    w->radio("rb1")->click();
    // Esc stops it: nothing is copied, and the progress goes.
    QTest::keyClick(progress, Qt::Key_Escape);
    // The dialog may be hidden or deleted, so null is tested before it is used.
    QTRY_VERIFY(!progress || !progress->isVisible());
    // Leaves time for a late result to arrive, as a copy made after Esc would otherwise go
    // unnoticed.
    QTest::qWait(200);
    QCOMPARE(clipboardText(), QByteArray());
}

QTEST_MAIN(TestOptimizeEntries)
#include "tst_optimizeentries.moc"
