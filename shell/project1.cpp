#include "project1.h"

#include "memoviewaccessible.h"
#include "session.h"
#include "unit1.h"
#include "unit2.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

QIcon applicationIcon()
{
    QIcon icon;
    for (const int side : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/qorvel-tessaline-%1.png").arg(side),
                     QSize(side, side));
    return icon;
}

Project1::Project1()
    : m_qtTranslator(installQtTranslations(QLocale::system()))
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
    Form1 = nullptr;
    Form2 = nullptr;
}

void Project1::show()
{
    m_form1->show();
}

bool Project1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form1.get() && event->type() == QEvent::Paint) {
        m_form1->removeEventFilter(this);
        // Once this paint is on screen.
        QTimer::singleShot(0, m_form2.get(), &TForm2::startBrowser);
    }
    return QObject::eventFilter(watched, event);
}
