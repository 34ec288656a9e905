/*
 * Drives the converter's modal picture dialog from inside its own event loop and checks what came
 * of it. A test queues a handler on a ModalDriver and then opens the dialog; the handler gets the
 * dialog, waits for its file model, acts on it and asks it to close. What the handler saw is
 * stored in local variables of the test and checked after the opening call returns. That matters
 * because a failed check inside a handler leaves only the handler, not the test.
 */
#include "browser/webbrowser.h"
#include "converter/picturedialog.h"
#include "converter/unit1.h"
#include "preview/unit2.h"
#include "tests/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <memory>

// The picture-open dialog as the converter window runs it: what it lists,
// what it remembers, how it shows its entries and its preview pane.
class TestPictureDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dialogListsPicturesAndRemembersFile();
    void dialogShowsEntriesWhole();
    void dialogPreviewShowsPicture();
    void nextInputAfterAChoiceIsNotLost_data();
    void nextInputAfterAChoiceIsNotLost();

private:
    std::unique_ptr<ConverterWindows> w;
};

void TestPictureDialog::init()
{
    // Runs before every test function and every data row, so each starts with new windows.
    w = std::make_unique<ConverterWindows>();
}

void TestPictureDialog::cleanup()
{
    // Also runs after a failed test, so its windows are gone before the next ones are made.
    w.reset();
}

void TestPictureDialog::dialogListsPicturesAndRemembersFile()
{
    // Five of these seven are pictures by extension, in mixed case. The files hold just "x", so
    // the listing must go by name and not by content; "f" has no extension to go by.
    for (const char *name : {"photo.JPG", "b.png", "c.Gif", "notes.txt", "d.jpeg", "e.bmp", "f"})
        w->picture(QLatin1String(name), "x");
    QStringList listed;
    QString selectedOnOpen;
    ModalDriver driver;
    driver.add([&](QWidget *modal) {
        auto *dialog = qobject_cast<OpenPictureDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters(), QStringList{OpenPictureDialog::filterLabel});
        auto *model = dialog->findChild<QFileSystemModel *>();
        // The spy has to exist before the folder is set, or it could miss the signal that the
        // folder was read.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(w->picturesPath());
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        // Reads the rows below the view's own root index, so it sees the folder as the view
        // presents it, after filtering.
        const auto entries = [view] {
            QStringList names;
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                names << view->model()->index(row, 0, view->rootIndex()).data().toString();
            return names;
        };
        // Listed in full: the folder read, and its pictures' rows in.
        QTRY_VERIFY_WITH_TIMEOUT(loaded.contains({w->picturesPath()}) && entries().size() >= 5,
                                 5000);
        listed = entries();
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(QDir(w->picturesPath()).filePath("b.png"));
        // Queued, so that the handler returns before the dialog starts to close. It is called by
        // name because QFileDialog keeps accept protected.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    w->open(driver);
    // The order in the view is not under test, so both lists are compared sorted.
    listed.sort();
    QCOMPARE(listed, (QStringList{"b.png", "c.Gif", "d.jpeg", "e.bmp", "photo.JPG"}));

    driver.add([&](QWidget *modal) {
        // value(0) gives an empty string when nothing is selected, which then fails the comparison
        // below instead of reading past the list.
        selectedOnOpen = qobject_cast<QFileDialog *>(modal)->selectedFiles().value(0);
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    w->open(driver);
    QCOMPARE(selectedOnOpen, QDir(w->picturesPath()).filePath("b.png"));
}

void TestPictureDialog::dialogShowsEntriesWhole()
{
    // A sparse file: the size column must hold "100.00 MiB".
    const QString path = w->picture(QStringLiteral("holiday-photo-2026-large.jpg"), {});
    QVERIFY(QFile::resize(path, qint64(100) << 20));
    QList<int> wanted;
    QList<int> given;
    ModalDriver driver;
    driver.add([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // The columns exist on screen only in the detail view, so the mode is set before any width
        // is measured.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(w->picturesPath());
        auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        const QModelIndex entry = waitForEntry(dialog, path);
        QVERIFY(entry.isValid());
        // The first three columns of a file system model are name, size and type; the date in the
        // fourth is left out.
        for (int column = 0; column < 3; ++column) {
            const QModelIndex cell = entry.siblingAtColumn(column);
            // The hint is the width the cell's text asks for, the visual rectangle the width it
            // got. A cell given less would be cut short.
            wanted << view->sizeHintForIndex(cell).width();
            given << view->visualRect(cell).width();
        }
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    w->open(driver);
    // If the handler gave up early the lists are short, and indexing them below would go out of
    // range.
    QCOMPARE(given.size(), 3);
    for (int column = 0; column < 3; ++column)
        QVERIFY2(given[column] >= wanted[column],
                 qPrintable(QStringLiteral("column %1: %2 of %3 pixels")
                                .arg(column)
                                .arg(given[column])
                                .arg(wanted[column])));
}

void TestPictureDialog::dialogPreviewShowsPicture()
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = QDir(w->picturesPath()).filePath("green.png");
    QVERIFY(image.save(path));
    // This file is in the folder but not in the listing, so its name can be typed without there
    // being an entry to preview.
    w->picture("pipe-free.txt", "not listed");
    bool shown = false;
    ModalDriver driver;
    driver.add([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        dialog->setDirectory(w->picturesPath());
        QVERIFY(waitForEntry(dialog, path).isValid());
        auto *pane = dialog->findChild<QLabel *>(QStringLiteral("picturePreview"));
        // Before a picture is chosen, the pane says what it is for.
        QCOMPARE(pane->text(), OpenPictureDialog::previewPlaceholder);
        // Typed, as a person may: the dialog selects the file by its name.
        QLineEdit *name = focusNameBox(dialog);
        QVERIFY(name);
        QTest::keyClicks(name, QStringLiteral("green.png"));
        QTRY_VERIFY(!pane->pixmap().isNull());
        // Equal to the picture's own size: a small picture must not be scaled up to fill the pane.
        // The flag stays false if the handler stops before this line.
        shown = pane->pixmap().size() == QSize(64, 32);
        // Emptied first, or the second name would be appended to "green.png" and match nothing for
        // the wrong reason.
        name->clear();
        QTest::keyClicks(name, QStringLiteral("pipe-free.txt"));
        QTRY_COMPARE(pane->text(), OpenPictureDialog::previewPlaceholder);
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    w->open(driver);
    QVERIFY(shown);
}

void TestPictureDialog::nextInputAfterAChoiceIsNotLost_data()
{
    QTest::addColumn<QString>("how");
    // Tells whether the next dialog is opened with Enter or with a mouse click on the button.
    QTest::addColumn<bool>("byKey");
    QTest::newRow("typed, then a click") << "typed" << false;
    QTest::newRow("typed, then Enter") << "typed" << true;
    QTest::newRow("picked from the list, then a click") << "picked" << false;
    QTest::newRow("double-clicked, then a click") << "double-clicked" << false;
}

// Three choices in a row, each opened by a single click or key that comes
// the way the window system delivers it, where an open pop-up sees it first.
void TestPictureDialog::nextInputAfterAChoiceIsNotLost()
{
    QFETCH(QString, how);
    QFETCH(bool, byKey);
    w->form1()->show();
    QVERIFY(QTest::qWaitForWindowActive(w->form1()));
    // Taken after show(), since a widget has no window handle until its native window is created.
    QWindow *const window = w->form1()->windowHandle();
    QPushButton *const btn1 = w->button("btn1");
    ModalDriver driver;
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        // Each file's content is its own name, so the preview tells which choice arrived: "a.png"
        // becomes "YS5wbmc=".
        const QString path = w->picture(QLatin1String(name), name);
        if (how == QLatin1String("typed"))
            driver.typeFile(path);
        else if (how == QLatin1String("picked"))
            driver.pickFile(path);
        else
            driver.doubleClickFile(path);
        const int dialogsBefore = driver.dialogsSeen;
        if (byKey) {
            // To the converter's window, whichever window the preview's
            // coming made active.
            btn1->setFocus();
            QTest::keyClick(window, Qt::Key_Return);
        } else {
            // The event goes to the window and not to the button, so the button's centre is
            // translated to window coordinates.
            QTest::mouseClick(window, Qt::LeftButton, {},
                              btn1->mapTo(w->form1(), btn1->rect().center()));
        }
        // Exactly one more: a swallowed click leaves the count as it was, one that acts twice
        // raises it by two.
        QVERIFY2(
            driver.dialogsSeen == dialogsBefore + 1,
            qPrintable(
                QStringLiteral("the input meant to choose %1 was lost").arg(QLatin1String(name))));
        QVERIFY(driver.finished());
        QCOMPARE(fileContent(w->previewPath()),
                 "<img src=\"data:image/png;base64," + QByteArray(name).toBase64() + "\">");
        // Its first coming takes the keyboard; let that be over.
        QTRY_VERIFY_WITH_TIMEOUT(w->form2()->isVisible(), 30000);
    }
    // A pop-up left open here would take the next input for itself.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

QTEST_MAIN(TestPictureDialog)
#include "tst_picturedialog.moc"
