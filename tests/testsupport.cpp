/*
 * Drives the converter's windows from a test: it answers the modal windows that a click opens and
 * builds the windows and folders the click works on. A test queues steps on a ModalDriver, then
 * starts a handler that blocks in a dialog's own event loop; a timer still fires inside that loop,
 * and poll() hands each new modal window to the next step. Steps must therefore be queued in the
 * order the windows appear, before they appear. The free functions wait for the browser, the file
 * list or the keyboard focus with time limits, so a missing answer fails a test instead of hanging
 * it.
 */
#include "tests/testsupport.h"

#include "browser/webbrowser.h"
#include "converter/unit1.h"
#include "preview/unit2.h"
#include "textbox/memoview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {
// The browser engine refuses to start as root with its sandbox on; tests
// run as root on CI.
void allowBrowserAsRoot()
{
    // An ordinary user keeps the sandbox on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
// Runs during static initialisation, before main(), so the variable is set by the time the engine
// starts.
Q_CONSTRUCTOR_FUNCTION(allowBrowserAsRoot)
} // namespace

ModalDriver::ModalDriver()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
}

void ModalDriver::add(Step step)
{
    m_steps.push_back(std::move(step));
}

void ModalDriver::chooseFile(const QString &path, std::function<void()> meanwhile)
{
    // Captures by value, because the step runs from poll() after this method has returned.
    add([this, path, meanwhile](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // A failed check returns from this lambda only, not from the test; poll() then sees that
        // the test has failed and rejects the dialog.
        QVERIFY2(dialog, "expected the file dialog");
        ++dialogsSeen;
        // Typed with the focus in the name box, as a person does: the
        // dialog then drops the remembered file's selection.
        QLineEdit *name = focusNameBox(dialog);
        QVERIFY(name);
        name->setText(path);
        QCOMPARE(dialog->selectedFiles(), QStringList{path});
        if (meanwhile)
            meanwhile();
        // At once: the dialog selects the remembered file when its folder
        // is listed, which would overwrite the name if events ran first.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
}

void ModalDriver::typeFile(const QString &path)
{
    add([this, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, "expected the file dialog");
        ++dialogsSeen;
        dialog->setDirectory(QFileInfo(path).absolutePath());
        // The completions come from the folder's listing, so the typing waits until the file is in
        // it.
        QVERIFY(waitForEntry(dialog, path).isValid());
        QLineEdit *name = focusNameBox(dialog);
        QVERIFY(name);
        name->clear();
        QTest::keyClicks(name, path);
        // The case that matters: Enter while the completions are up.
        QVERIFY(name->completer());
        QTRY_VERIFY(name->completer()->popup()->isVisible());
        QCOMPARE(dialog->selectedFiles(), QStringList{path});
        // Sent to whichever widget has the focus, as a real key press would be, and not straight
        // to the name box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
}

void ModalDriver::chooseFiles(const QStringList &paths)
{
    add([this, paths](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, "expected the file dialog");
        ++dialogsSeen;
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // The names typed below carry no folder, so all the paths must lie in the first one's
        // folder, and the list must not be empty.
        dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
        QLineEdit *name = focusNameBox(dialog);
        QVERIFY(name);
        QStringList quoted;
        // Quotes keep names apart when several are typed: a.png and b c.png become "a.png" "b
        // c.png".
        for (const QString &path : paths)
            quoted << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
        name->setText(quoted.join(QLatin1Char(' ')));
        QCOMPARE(dialog->selectedFiles(), paths);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
}

void ModalDriver::pickFile(const QString &path)
{
    clickFile(path, false);
}

void ModalDriver::doubleClickFile(const QString &path)
{
    clickFile(path, true);
}

void ModalDriver::clickFile(const QString &path, bool twice)
{
    add([this, path, twice](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, "expected the file dialog");
        ++dialogsSeen;
        dialog->setDirectory(QFileInfo(path).absolutePath());
        const QModelIndex file = waitForEntry(dialog, path);
        QVERIFY2(file.isValid(), qPrintable(path));
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        // visualRect() is in the viewport's coordinates, which is why the clicks go to the
        // viewport and not to the list itself.
        const QPoint at = list->visualRect(file).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(dialog->selectedFiles(), QStringList{path});
        // The double click must open the file by itself, so accept() is called only after a single
        // click.
        if (twice)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        else
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
}

void ModalDriver::cancelDialog()
{
    add([this](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, "expected the file dialog");
        ++dialogsSeen;
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
}

void ModalDriver::saveAs(const QString &path, QString *suggested)
{
    add([this, path, suggested](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, "expected the save dialog");
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        ++dialogsSeen;
        // Read before the name box is overwritten below; empty if the dialog suggests nothing.
        if (suggested)
            *suggested = dialog->selectedFiles().value(0);
        QLineEdit *name = focusNameBox(dialog);
        QVERIFY(name);
        name->setText(path);
        QCOMPARE(dialog->selectedFiles(), QStringList{path});
        // Queued: replacing a file asks first, in a box of its own.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

void ModalDriver::answer(int button)
{
    add([this, button](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, "expected a question");
        questions << box->text();
        // Null when the box does not offer this button, which fails the test at the next check.
        QAbstractButton *const chosen = box->button(QMessageBox::StandardButton(button));
        QVERIFY(chosen);
        // Clicked on a later pass of the event loop, so that poll() has returned before the box
        // closes. With the button as context, the click is dropped if the box is destroyed first.
        QTimer::singleShot(0, chosen, &QAbstractButton::click);
    });
}

void ModalDriver::acknowledgeError()
{
    add([this](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, "expected the error box");
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // Text and title are added together, so the same index in both lists means the same box.
        errors << box->text();
        errorTitles << box->windowTitle();
        QTimer::singleShot(0, box->button(QMessageBox::Ok), &QAbstractButton::click);
    });
}

// Runs on every timer tick. A visible modal window not answered yet takes the front step; one that
// is still active more than ten seconds after its answer is marked as stuck and rejected.
void ModalDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal == m_last && m_handled.elapsed() > 10000) {
        // Answered, yet still open: the handler would wait forever.
        qWarning("modal window %s stayed open after its answer", modal->metaObject()->className());
        m_stuck = true;
        // Gives the rejection ten seconds of its own before the window is reported again.
        m_handled.restart();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        return;
    }
    // A window answered already may be the active one again for a moment,
    // once a box it asked closes and before its own answer takes effect.
    if (!modal || modal == m_last || m_answered.contains(modal) || !modal->isVisible())
        return;
    // Noted before the step runs: a step may wait with the event loop running, which enters poll()
    // again, and the same window must not take a second step. The ten seconds start here too, so a
    // step's own waiting counts towards them.
    m_last = modal;
    m_answered.append(modal);
    m_handled.restart();
    // The same dialog object comes back on the next run; it counts anew once hidden.
    modal->installEventFilter(this);
    if (m_steps.empty()) {
        // Nothing expected it: the test fails, naming the window, and the
        // window is closed so that the handler does not wait forever.
        auto *box = qobject_cast<QMessageBox *>(modal);
        const QString text = box ? box->text() : modal->windowTitle();
        m_unexpected = true;
        QTest::qFail(qPrintable(QStringLiteral("unexpected modal window %1: \"%2\"")
                                    .arg(QLatin1String(modal->metaObject()->className()), text)),
                     __FILE__, __LINE__);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        return;
    }
    // Taken off the queue before it is called, because a poll() entered during the step may need
    // the next one for another window.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    step(modal);
    // A step that failed half-way must not leave the handler waiting forever.
    if (QTest::currentTestFailed() && modal->isVisible()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    }
}

// Forgets an answered window once it hides. It must leave both m_answered and m_last, since either
// one alone makes poll() pass over the dialog when it is shown again. Returning false lets the
// window handle the event itself.
bool ModalDriver::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        m_answered.removeAll(qobject_cast<QWidget *>(watched));
        if (watched == m_last)
            m_last = nullptr;
    }
    return false;
}

// Enters the start-up folder, builds both windows there and goes back, so that they see it as the
// current directory only while they are constructed.
ConverterWindows::ConverterWindows(const QByteArray &startDirectory)
    : m_startDirectory(startDirectory)
    , m_pictures(std::make_unique<QTemporaryDir>())
{
    QByteArray start = startDirectory;
    if (start.isEmpty()) {
        m_start = std::make_unique<QTemporaryDir>();
        // Kept as bytes for chdir(), so a given folder's name need not be valid text.
        start = QFile::encodeName(m_start->path());
    }
    const QString home = QDir::currentPath();
    // A constructor cannot fail the running test, and its callers use the
    // windows straight away: stop the whole run instead.
    if (::chdir(start.constData()) != 0)
        qFatal("ConverterWindows: cannot enter the start-up directory %s: %s", start.constData(),
               std::strerror(errno));
    // Global, so it outlives the windows; cleared here and in the destructor so that one fixture's
    // value does not reach the next.
    ImageType.clear();
    m_form1 = std::make_unique<TForm1>();
    m_form2 = std::make_unique<TForm2>();
    m_form1->setPreviewWindow(m_form2.get());
    if (!QDir::setCurrent(home))
        qFatal("ConverterWindows: cannot return to %s", qPrintable(home));
}

ConverterWindows::~ConverterWindows()
{
    // The converter window was given a plain pointer to the preview window, so it goes first. Left
    // to the members' own order, the preview window would be destroyed before it.
    m_form1.reset();
    m_form2.reset();
    ImageType.clear();
}

MemoView *ConverterWindows::mmo1() const
{
    // Found by object name, as are the other widgets below; null if the window has no such child.
    return m_form1->findChild<MemoView *>(QStringLiteral("mmo1"));
}

QPushButton *ConverterWindows::button(const char *name) const
{
    return m_form1->findChild<QPushButton *>(QLatin1String(name));
}

QRadioButton *ConverterWindows::radio(const char *name) const
{
    return m_form1->findChild<QRadioButton *>(QLatin1String(name));
}

WebBrowser *ConverterWindows::wb1() const
{
    return m_form2->findChild<WebBrowser *>(QStringLiteral("wb1"));
}

QString ConverterWindows::startPath() const
{
    // As the system names it, in case the temporary folder is reached
    // through a link; a folder that is gone keeps the name it was given.
    const QString path = m_start ? m_start->path() : QFile::decodeName(m_startDirectory);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString ConverterWindows::previewPath() const
{
    return startPath() + QStringLiteral("/a.htm");
}

QString ConverterWindows::picturesPath() const
{
    return m_pictures->path();
}

QString ConverterWindows::picture(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_pictures->filePath(name);
    // A second picture of the same name replaces the first.
    writeFile(path, bytes);
    return path;
}

void ConverterWindows::open(ModalDriver &driver) const
{
    // click() returns only when the handler has ended, with its dialogs closed, so the steps must
    // already be queued and finished() can be asked right after.
    button("btn1")->click();
    QVERIFY2(driver.finished(), "a dialog the test expected did not come up");
}

QString pageHtml(WebBrowser *browser)
{
    auto *view = qobject_cast<QWebEngineView *>(browser->view());
    if (!view)
        return {};
    // toHtml() answers later, perhaps after the wait below has given up. Sharing the result keeps
    // it alive for such a late answer, and the flag tells an empty page from no answer yet.
    auto result = std::make_shared<std::pair<bool, QString>>();
    view->page()->toHtml([result](const QString &html) { *result = {true, html}; });
    if (!QTest::qWaitFor([&] { return result->first; }, 5000))
        return {};
    return result->second;
}

// The drop is sent even when the window refuses the drag; the result tells only of the drag
// entering.
bool dragAndDrop(QWidget *window, const QMimeData &data)
{
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return enter.isAccepted();
}

// Waits up to five seconds for the file to be both in the model and laid out in the list, since a
// click needs its place on screen. The index is looked up anew on each pass, as the listing may
// change meanwhile.
QModelIndex waitForEntry(QFileDialog *dialog, const QString &path)
{
    auto *model = dialog->findChild<QFileSystemModel *>();
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    if (!model || !list)
        return {};
    QModelIndex file;
    const bool listed = QTest::qWaitFor(
        [&] {
            file = model->index(path);
            return file.isValid() && list->visualRect(file).isValid();
        },
        5000);
    return listed ? file : QModelIndex();
}

// Null if there is no name box, if three tries of three seconds do not make the dialog active, or
// if the focus does not arrive within five more, so callers must check the result.
QLineEdit *focusNameBox(QFileDialog *dialog)
{
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return nullptr;
    // The preview window may come up meanwhile, as its page starts loading,
    // and take the keyboard from the dialog once.
    bool active = dialog->isActiveWindow();
    for (int attempt = 0; attempt < 3 && !active; ++attempt) {
        dialog->activateWindow();
        active = QTest::qWaitForWindowActive(dialog, 3000);
    }
    if (!active)
        return nullptr;
    name->setFocus();
    return QTest::qWaitFor([&] { return name->hasFocus(); }, 5000) ? name : nullptr;
}
