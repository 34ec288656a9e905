/*
 * Creates and owns the two windows, and puts off converting files and starting the browser until
 * the converter window has painted. The constructor makes this object that window's event filter;
 * the first paint removes the filter and queues both jobs on the event loop. Form1 and Form2 only
 * borrow the windows held here.
 */
#include "shell/project1.h"

#include "converter/errorbox.h"
#include "converter/unit1.h"
#include "preview/unit2.h"
#include "shell/session.h"
#include "textbox/memoviewaccessible.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <utility>

QIcon applicationIcon()
{
    QIcon icon;
    for (const int side : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/qorvel-tessaline-%1.png").arg(side),
                     QSize(side, side));
    return icon;
}

Project1::Project1(QByteArrayList files)
    : m_files(std::move(files))
    , m_qtTranslator(installQtTranslations(QLocale::system()))
{
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setDesktopFileName(QStringLiteral("com.example.QorvelTessaline"));
    // Before the windows exist, so that no text box is ever seen without it.
    MemoViewAccessible::install();

    m_form1 = std::make_unique<TForm1>();
    Form1 = m_form1.get();
    m_form2 = std::make_unique<TForm2>();
    Form2 = m_form2.get();
    m_form1->setPreviewWindow(Form2);
    m_form1->installEventFilter(this);
}

Project1::~Project1()
{
    // Runs before the members are destroyed, so the globals are already null while the windows go.
    Form1 = nullptr;
    Form2 = nullptr;
}

void Project1::show()
{
    m_form1->show();
}

void Project1::convertGivenFiles()
{
    // Empties m_files, so the same files cannot be converted twice.
    const QByteArrayList files = std::exchange(m_files, {});
    TForm1 *const form = m_form1.get();
    runGuarded(form, [form, &files] {
        if (files.size() == 1)
            form->openPicture(files.first());
        else
            form->openPictures(files);
    });
}

bool Project1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form1.get() && event->type() == QEvent::Paint) {
        // Without this, every repaint would queue the jobs again.
        m_form1->removeEventFilter(this);
        // Once this paint is on screen.
        if (!m_files.isEmpty())
            QTimer::singleShot(0, this, &Project1::convertGivenFiles);
        // With the window as context, the call is dropped if the window is gone by then.
        QTimer::singleShot(0, m_form2.get(), &TForm2::startBrowser);
    }
    // The base class returns false, so the paint still reaches the window.
    return QObject::eventFilter(watched, event);
}
