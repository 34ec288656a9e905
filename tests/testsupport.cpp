#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace {
// The browser engine refuses to start as root with its sandbox on; tests
// run as root on CI.
void allowBrowserAsRoot()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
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

void ModalDriver::chooseFile(const QString &path)
{
    add([this, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY2(dialog, "expected the file dialog");
        ++dialogsSeen;
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // Let the dialog finish listing its folder first: selecting the
        // remembered file afterwards would overwrite the typed name, which
        // a person cannot type that fast.
        if (auto *model = dialog->findChild<QFileSystemModel *>()) {
            const QModelIndex folder = model->index(dialog->directory().absolutePath());
            QTest::qWaitFor([&] { return model->rowCount(folder) > 0; }, 1000);
        }
        QTest::qWait(20);
        // Typed with the focus in the name box, as a person does: the
        // dialog then drops the remembered file's selection.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        name->setText(path);
        QCOMPARE(dialog->selectedFiles(), QStringList{path});
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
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

void ModalDriver::acknowledgeError()
{
    add([this](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, "expected the error box");
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        errors << box->text();
        errorTitles << box->windowTitle();
        QTimer::singleShot(0, box->button(QMessageBox::Ok), &QAbstractButton::click);
    });
}

void ModalDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == m_last || !modal->isVisible())
        return;
    m_last = modal;
    // The same dialog object comes back on the next run; it counts anew once hidden.
    modal->installEventFilter(this);
    if (m_steps.empty()) {
        // Nothing expected: close it so that the test fails instead of hanging.
        qWarning("unexpected modal window %s", modal->metaObject()->className());
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        return;
    }
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    step(modal);
    // A step that failed half-way must not leave the handler waiting forever.
    if (QTest::currentTestFailed() && modal->isVisible()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    }
}

bool ModalDriver::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == m_last) {
        watched->removeEventFilter(this);
        m_last = nullptr;
    }
    return false;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}
