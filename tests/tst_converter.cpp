#include "base64.h"
#include "memoview.h"
#include "outputforms.h"
#include "picturedialog.h"
#include "project1.h"
#include "testsupport.h"
#include "unit1.h"
#include "unit2.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {

// The page the browser shows now, as HTML; empty if it does not answer.
QString pageHtml(QWebEngineView *view)
{
    auto result = std::make_shared<std::pair<bool, QString>>();
    view->page()->toHtml([result](const QString &html) { *result = {true, html}; });
    QTest::qWaitFor([&] { return result->first; }, 5000);
    return result->second;
}

} // namespace

class TestConverter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsAsDesigned();
    void convertsPicture();
    void sameTextLeavesTextBoxUntouched();
    void cancelChangesNothing();
    void failures_data();
    void failures();
    void previewShowsNewPictureAfterClose();
    void enterKey_data();
    void enterKey();
    void tabOrderVisitsSelectedOptionOnly();
    void dialogListsPicturesAndRemembersFile();
    void optionSequences_data();
    void optionSequences();
    void optionFailures_data();
    void optionFailures();

private:
    MemoView *mmo1() const { return m_form1->findChild<MemoView *>(QStringLiteral("mmo1")); }
    QPushButton *button(const char *name) const
    {
        return m_form1->findChild<QPushButton *>(QLatin1String(name));
    }
    QRadioButton *radio(const char *name) const
    {
        return m_form1->findChild<QRadioButton *>(QLatin1String(name));
    }
    WebBrowser *wb1() const { return m_form2->findChild<WebBrowser *>(QStringLiteral("wb1")); }
    QString previewPath() const { return QFile::decodeName(m_form1->previewFile()); }
    QString picture(const QString &name, const QByteArray &bytes) const;
    // Presses "打开图片" and lets `driver` answer what it opens.
    void open(ModalDriver &driver);

    QString m_home;
    std::unique_ptr<QTemporaryDir> m_start;
    std::unique_ptr<QTemporaryDir> m_pictures;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
};

void TestConverter::initTestCase()
{
    QApplication::setApplicationDisplayName(applicationTitle);
    m_home = QDir::currentPath();
}

void TestConverter::init()
{
    m_start = std::make_unique<QTemporaryDir>();
    m_pictures = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(m_start->path()));
    ImageType.clear();
    m_form1 = std::make_unique<TForm1>();
    m_form2 = std::make_unique<TForm2>();
    m_form1->setPreviewWindow(m_form2.get());
    QVERIFY(QDir::setCurrent(m_home));
}

void TestConverter::cleanup()
{
    m_form1.reset();
    m_form2.reset();
    m_start.reset();
    m_pictures.reset();
    ImageType.clear();
}

QString TestConverter::picture(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_pictures->filePath(name);
    writeFile(path, bytes);
    return path;
}

void TestConverter::open(ModalDriver &driver)
{
    button("btn1")->click();
    QVERIFY2(driver.finished(), "a dialog the test expected did not come up");
}

void TestConverter::startsAsDesigned()
{
    QCOMPARE(m_form1->windowTitle(), applicationTitle);
    QCOMPARE(m_form1->minimumSize(), QSize(466, 480));
    QCOMPARE(m_form1->maximumSize(), QSize(466, 480));
    QVERIFY(!(m_form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(radio("rb1")->isChecked());
    QVERIFY(mmo1()->text().isEmpty());
    QVERIFY(mmo1()->isReadOnly());
    QCOMPARE(mmo1()->palette().color(QPalette::Base), QColor(230, 247, 255));
    QVERIFY(!m_form2->isVisible());
    QCOMPARE(m_form2->windowTitle(), QStringLiteral("浏览窗口"));
    QCOMPARE(m_form1->outputDir(), QFile::encodeName(m_start->path()) + '/');
    QVERIFY(!QFile::exists(previewPath()));
}

void TestConverter::convertsPicture()
{
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    const QString path = picture(QStringLiteral("x.png"), bytes);
    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    ModalDriver driver;
    driver.chooseFile(path);
    open(driver);

    const QByteArray form = "<img src=\"data:image/png;base64," + bytes.toBase64() + "\">";
    QCOMPARE(ImageType, QByteArray("png"));
    QCOMPARE(m_form1->encodedText(), bytes.toBase64());
    QCOMPARE(mmo1()->text(), form);
    // Written in the start-up directory, not where the picture was chosen.
    QCOMPARE(previewPath(), m_start->filePath(QStringLiteral("a.htm")));
    QCOMPARE(fileContent(previewPath()), form);
    QCOMPARE(navigations.size(), 1);
    QCOMPARE(navigations.first().first().toUrl(), QUrl::fromLocalFile(previewPath()));
    QTRY_VERIFY_WITH_TIMEOUT(m_form2->isVisible(), 30000);
    QVERIFY(driver.errors.isEmpty());
}

void TestConverter::sameTextLeavesTextBoxUntouched()
{
    const QString path = picture(QStringLiteral("same.gif"), "GIF89a");
    ModalDriver driver;
    driver.chooseFile(path);
    open(driver);
    QSignalSpy replaced(mmo1(), &MemoView::textReplaced);
    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    QFile::remove(previewPath());
    driver.chooseFile(path);
    open(driver);
    QCOMPARE(replaced.size(), 0);
    // The preview file and the preview are still refreshed.
    QCOMPARE(fileContent(previewPath()), mmo1()->text());
    QCOMPARE(navigations.size(), 1);
}

void TestConverter::cancelChangesNothing()
{
    const QString path = picture(QStringLiteral("first.jpg"), "first");
    ModalDriver driver;
    driver.chooseFile(path);
    open(driver);
    const QByteArray text = mmo1()->text();

    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    driver.cancelDialog();
    open(driver);
    QCOMPARE(driver.dialogsSeen, 2);
    QCOMPARE(mmo1()->text(), text);
    QCOMPARE(ImageType, QByteArray("jpg"));
    QCOMPARE(m_form1->encodedText(), QByteArray("first").toBase64());
    QCOMPARE(fileContent(previewPath()), text);
    QCOMPARE(navigations.size(), 0);
    QVERIFY(driver.errors.isEmpty());
}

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
    QTest::newRow("text longer than the text box holds")
        << "capacity"
        << "Text exceeds memo capacity." << true << false;
    QTest::newRow("preview file cannot be created")
        << "create"
        << "Cannot create file \"{preview}\". Is a directory." << true << true;
}

void TestConverter::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(bool, typeAndTextUpdated);
    QFETCH(bool, textBoxUpdated);

    ModalDriver driver;
    driver.chooseFile(picture(QStringLiteral("before.bmp"), "before"));
    open(driver);
    const QByteArray textBefore = mmo1()->text();
    const QByteArray fileBefore = fileContent(previewPath());

    QString path = picture(QStringLiteral("after.png"), "after!");
    if (fault == "missing") {
        path = m_pictures->filePath(QStringLiteral("never.png"));
    } else if (fault == "fifo") {
        path = m_pictures->filePath(QStringLiteral("pipe.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (fault == "capacity") {
        mmo1()->setCapacity(textBefore.size() - 1);
    } else if (fault == "create") {
        QVERIFY(QFile::remove(previewPath()));
        QVERIFY(QDir().mkdir(previewPath()));
    }
    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    driver.chooseFile(path);
    driver.acknowledgeError();
    open(driver);

    message.replace(QStringLiteral("{picture}"), path)
        .replace(QStringLiteral("{preview}"), previewPath());
    QCOMPARE(driver.errors, QStringList{message});
    QCOMPARE(driver.errorTitles, QStringList{applicationTitle});
    const QByteArray newText = composeHtmlForm("png", QByteArray("after!").toBase64());
    QCOMPARE(ImageType, QByteArray(typeAndTextUpdated ? "png" : "bmp"));
    QCOMPARE(m_form1->encodedText(),
             QByteArray(typeAndTextUpdated ? "after!" : "before").toBase64());
    QCOMPARE(mmo1()->text(), textBoxUpdated ? newText : textBefore);
    if (fault == "create")
        QVERIFY(QFileInfo(previewPath()).isDir());
    else
        QCOMPARE(fileContent(previewPath()), fileBefore);
    QCOMPARE(navigations.size(), 0);
}

void TestConverter::previewShowsNewPictureAfterClose()
{
    ModalDriver driver;
    driver.chooseFile(picture(QStringLiteral("one.png"), "first picture"));
    open(driver);
    QTRY_VERIFY_WITH_TIMEOUT(m_form2->isVisible(), 30000);
    const QByteArray first = QByteArray("first picture").toBase64();
    QTRY_VERIFY_WITH_TIMEOUT(pageHtml(wb1()).contains(QString::fromLatin1(first)), 30000);

    m_form2->close();
    QVERIFY(!m_form2->isVisible());
    driver.chooseFile(picture(QStringLiteral("two.png"), "second picture"));
    open(driver);
    QTRY_VERIFY_WITH_TIMEOUT(m_form2->isVisible(), 30000);
    // Same file name, new content: the page is loaded afresh, not from a cache.
    const QByteArray second = QByteArray("second picture").toBase64();
    QTRY_VERIFY_WITH_TIMEOUT(pageHtml(wb1()).contains(QString::fromLatin1(second)), 30000);
}

void TestConverter::enterKey_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("opensDialog");
    QTest::newRow("on btn1 presses it") << "btn1" << true;
    QTest::newRow("on btn2 presses it, which does nothing") << "btn2" << false;
    QTest::newRow("on an option presses btn1") << "rb1" << true;
    QTest::newRow("in the text box does nothing") << "mmo1" << false;
}

void TestConverter::enterKey()
{
    QFETCH(QString, focus);
    QFETCH(bool, opensDialog);
    m_form1->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form1.get()));
    auto *target = m_form1->findChild<QWidget *>(focus);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    ModalDriver driver;
    if (opensDialog)
        driver.cancelDialog();
    QTest::keyClick(target, Qt::Key_Return);
    QTest::qWait(100);
    QCOMPARE(driver.dialogsSeen, opensDialog ? 1 : 0);
    QVERIFY(driver.finished());
}

void TestConverter::tabOrderVisitsSelectedOptionOnly()
{
    m_form1->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form1.get()));
    radio("rb2")->setChecked(true);
    button("btn1")->setFocus();
    QStringList visited;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"mmo1", "rb2", "btn2", "btn1"}));
}

void TestConverter::dialogListsPicturesAndRemembersFile()
{
    for (const char *name : {"photo.JPG", "b.png", "c.Gif", "notes.txt", "d.jpeg", "e.bmp", "f"})
        picture(QLatin1String(name), "x");
    QStringList listed;
    QString selectedOnOpen;
    ModalDriver driver;
    driver.add([&](QWidget *modal) {
        auto *dialog = qobject_cast<OpenPictureDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters(), QStringList{OpenPictureDialog::filterLabel});
        dialog->setDirectory(m_pictures->path());
        auto *model = dialog->findChild<QFileSystemModel *>();
        const QModelIndex root = model->index(m_pictures->path());
        QTest::qWaitFor([&] { return model->rowCount(root) >= 5; }, 5000);
        QTest::qWait(200);
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(m_pictures->filePath("b.png"));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    open(driver);
    listed.sort();
    QCOMPARE(listed, (QStringList{"b.png", "c.Gif", "d.jpeg", "e.bmp", "photo.JPG"}));

    driver.add([&](QWidget *modal) {
        selectedOnOpen = qobject_cast<QFileDialog *>(modal)->selectedFiles().value(0);
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    open(driver);
    QCOMPARE(selectedOnOpen, m_pictures->filePath("b.png"));
}

// Each step is "action:argument=form,write,selected": the action (click an
// option, press an arrow key in the group, select an option by other means,
// open a picture, change a picture on disk), then what must hold afterwards:
// the form in the text box, whether "a.htm" was written and the preview asked
// to show it (W) or not (-), and which option is selected.
void TestConverter::optionSequences_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("before any picture: CSS, then plain empties the box")
        << "click:rb2=css,-,rb2; click:rb3=plain,-,rb3";
    QTest::newRow("before any picture: CSS, then HTML is written and previewed")
        << "click:rb2=css,-,rb2; click:rb1=html,W,rb1";
    QTest::newRow("with a picture: CSS, plain, then HTML")
        << "open:a.png=html,W,rb1; click:rb2=css,-,rb2; click:rb3=plain,-,rb3; "
           "click:rb1=html,W,rb1";
    QTest::newRow("opening while plain is selected shows HTML, selection kept")
        << "click:rb3=plain,-,rb3; open:a.png=html,W,rb3; click:rb3=html,-,rb3; "
           "click:rb2=css,-,rb2; click:rb3=plain,-,rb3";
    QTest::newRow("opening while CSS is selected shows HTML, selection kept")
        << "click:rb2=css,-,rb2; open:b.JPG=html,W,rb2; click:rb2=html,-,rb2; "
           "click:rb1=html,W,rb1";
    QTest::newRow("switching forms never re-reads the picture")
        << "open:a.gif=html,W,rb1; change:a.gif=html,-,rb1; click:rb2=css,-,rb2; "
           "click:rb1=html,W,rb1; click:rb3=plain,-,rb3";
    QTest::newRow("arrow keys move the selection and run its handler")
        << "focus:rb1=empty,-,rb1; key:Right=css,-,rb2; key:Down=plain,-,rb3; "
           "key:Left=css,-,rb2; key:Up=html,W,rb1; key:Up=plain,-,rb3; key:Right=html,W,rb1";
    QTest::newRow("selected by other means runs the handler too")
        << "open:c.png=html,W,rb1; select:rb3=plain,-,rb3; select:rb1=html,W,rb1";
}

void TestConverter::optionSequences()
{
    QFETCH(QString, script);
    m_form1->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form1.get()));
    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    QByteArray openedType;
    QByteArray openedBytes;
    int pictures = 0;
    ModalDriver driver;

    for (const QString &step : script.split(QLatin1Char(';'))) {
        const QStringList parts = step.trimmed().split(QRegularExpression("[:=,]"));
        QCOMPARE(parts.size(), 5);
        const QString action = parts[0], argument = parts[1], form = parts[2];
        const bool written = parts[3] == "W";
        const QString selected = parts[4];
        QFile::remove(previewPath());
        navigations.clear();

        if (action == "click") {
            QTest::mouseClick(radio(qPrintable(argument)), Qt::LeftButton);
        } else if (action == "focus") {
            radio(qPrintable(argument))->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), radio(qPrintable(argument)));
        } else if (action == "key") {
            static const QHash<QString, Qt::Key> keys = {{"Right", Qt::Key_Right},
                                                         {"Down", Qt::Key_Down},
                                                         {"Left", Qt::Key_Left},
                                                         {"Up", Qt::Key_Up}};
            QTest::keyClick(QApplication::focusWidget(), keys.value(argument));
        } else if (action == "select") {
            radio(qPrintable(argument))->setChecked(true);
        } else if (action == "open") {
            openedBytes = "picture " + QByteArray::number(++pictures);
            openedType = argument.section(QLatin1Char('.'), -1).toUtf8();
            driver.chooseFile(picture(argument, openedBytes));
            open(driver);
        } else if (action == "change") {
            picture(argument, "changed on disk");
        }

        const QByteArray encoded = openedBytes.toBase64();
        const QByteArray expected = form == "html"    ? composeHtmlForm(openedType, encoded)
                                    : form == "css"   ? composeCssForm(openedType, encoded)
                                    : form == "plain" ? encoded
                                                      : QByteArray();
        const QByteArray where = step.toUtf8();
        QVERIFY2(mmo1()->text() == expected, where + ": " + mmo1()->text());
        QVERIFY2(radio(qPrintable(selected))->isChecked(), where);
        QVERIFY2(QFile::exists(previewPath()) == written, where);
        QVERIFY2((navigations.size() == 1) == written && navigations.size() <= 1, where);
        if (written)
            QCOMPARE(fileContent(previewPath()), composeHtmlForm(openedType, encoded));
    }
    QVERIFY(driver.errors.isEmpty());
}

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

void TestConverter::optionFailures()
{
    QFETCH(QString, option);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(QString, textAfter);
    ModalDriver driver;
    driver.chooseFile(picture(QStringLiteral("p.png"), "bytes"));
    open(driver);
    radio("rb3")->setChecked(true);
    const QByteArray encoded = QByteArray("bytes").toBase64();
    QCOMPARE(mmo1()->text(), encoded);
    QVERIFY(QFile::remove(previewPath()));
    if (fault == "capacity")
        mmo1()->setCapacity(encoded.size());
    else
        QVERIFY(QDir().mkdir(previewPath()));

    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    driver.acknowledgeError();
    radio(qPrintable(option))->setChecked(true);
    QVERIFY(driver.finished());
    message.replace(QStringLiteral("{preview}"), previewPath());
    QCOMPARE(driver.errors, QStringList{message});
    QCOMPARE(mmo1()->text(), textAfter == "html" ? composeHtmlForm("png", encoded) : encoded);
    QVERIFY(radio(qPrintable(option))->isChecked());
    QCOMPARE(navigations.size(), 0);
    if (fault == "capacity")
        QVERIFY(!QFile::exists(previewPath()));
}

QTEST_MAIN(TestConverter)
#include "tst_converter.moc"
