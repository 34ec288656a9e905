// Qt's own texts (the file dialog, the error box's button, the text box's
// menu) speak the desktop's language; the program's own captions stay
// Chinese. CTest runs this suite once per language, with LANG set.

#include "converter/errorbox.h"
#include "converter/picturedialog.h"
#include "converter/unit1.h"
#include "messages/program.h"
#include "preview/unit2.h"
#include "shell/project1.h"
#include "tests/testsupport.h"
#include "textbox/memoview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Used twice over: once for the texts expected in a language and once for those read from the
// screen. The table below fills it by position, so the order of the fields matters.
struct QtTexts
{
    QString dialogTitle;
    QString openButton;
    QString cancelButton;
    QString lookIn;
    QString fileName;
    QString okButton;
    QString copyAction;
};

// Keyed by the locale's name as QLocale gives it. A new language needs a row here before the suite
// can run in it.
const QMap<QString, QtTexts> textsByLanguage = {
    {QStringLiteral("zh_CN"),
     {"打开", "打开(&O)", "取消", "查找范围：", "文件名称(&N)：", "确定", "复制(&C)"}},
    {QStringLiteral("zh_TW"),
     {"開啟", "開啟(&O)", "取消", "尋找於：", "檔名(&N)：", "確定", "複製(&C)"}},
    {QStringLiteral("C"), {"Open", "&Open", "Cancel", "Look in:", "File &name:", "OK", "&Copy"}},
};

// A missing label gives an empty string, which then fails the comparison with the expected text
// instead of crashing.
QString labelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTextsInDesktopLanguage();

private:
    QtTexts m_expected;
};

void TestLanguage::initTestCase()
{
    // Taken from the environment the suite was started with. An unlisted language fails here, and
    // Qt Test then skips the test itself.
    const QString language = QLocale::system().name();
    QVERIFY2(textsByLanguage.contains(language),
             qPrintable(QStringLiteral("no expected texts for %1").arg(language)));
    m_expected = textsByLanguage.value(language);
}

void TestLanguage::qtTextsInDesktopLanguage()
{
    // Declared before the project, so the directory is removed only after the windows are gone.
    // The project is built with it as the current directory, which is put back before anything is
    // shown.
    QTemporaryDir start;
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(start.path()));
    Project1 project;
    QVERIFY(QDir::setCurrent(home));
    project.show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));

    // The program's own captions, whatever the language.
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Qorvel-Tessaline " TESSALINE_VERSION));
    QCOMPARE(Form2->windowTitle(), QStringLiteral("浏览窗口"));
    QCOMPARE(Form1->findChild<QPushButton *>("btn1")->text(), QStringLiteral("打开图片"));

    QtTexts seen;
    // The steps must be queued before the click further down, because click() does not return
    // until the dialogs it opens have closed. The first step meets the file dialog, the second the
    // error box.
    ModalDriver driver;
    driver.add([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // A failed check inside a step leaves only the lambda, not the test function.
        QVERIFY(dialog);
        seen.dialogTitle = dialog->windowTitle();
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        seen.openButton = buttons->button(QDialogButtonBox::Open)->text();
        seen.cancelButton = buttons->button(QDialogButtonBox::Cancel)->text();
        seen.lookIn = labelText(dialog, "lookInLabel");
        seen.fileName = labelText(dialog, "fileNameLabel");
        // The pane's own caption stays Chinese too.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("picturePreview"))->text(),
                 OpenPictureDialog::previewPlaceholder);
        QLineEdit *name = focusNameBox(dialog);
        QVERIFY(name);
        name->setText(start.filePath(QStringLiteral("missing.png")));
        // Queued so that this step returns first: accepting a file that does not exist brings up
        // the error box, which is the next step's to handle.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    driver.add([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), applicationTitle());
        seen.okButton = box->button(QMessageBox::Ok)->text();
        QTimer::singleShot(0, box->button(QMessageBox::Ok), &QAbstractButton::click);
    });
    Form1->findChild<QPushButton *>("btn1")->click();
    QVERIFY(driver.finished());

    auto *memo = Form1->findChild<MemoView *>(QStringLiteral("mmo1"));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            memo->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(memo->viewport(), &event);
    // The event was sent synchronously, so the menu is already a child of the text box.
    auto *menu = memo->findChild<QMenu *>();
    QVERIFY(menu);
    seen.copyAction = menu->actions().value(0)->text();
    menu->close();

    // Compared only after the dialogs and the menu have closed, as a failed comparison returns at
    // once and would leave them open.
    QCOMPARE(seen.dialogTitle, m_expected.dialogTitle);
    QCOMPARE(seen.openButton, m_expected.openButton);
    QCOMPARE(seen.cancelButton, m_expected.cancelButton);
    QCOMPARE(seen.lookIn, m_expected.lookIn);
    QCOMPARE(seen.fileName, m_expected.fileName);
    QCOMPARE(seen.okButton, m_expected.okButton);
    QCOMPARE(seen.copyAction, m_expected.copyAction);
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
