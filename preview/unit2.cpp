#include "preview/unit2.h"

#include <QApplication>

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    move(275, 194);
    // Only the converter window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui.wb1, &WebBrowser::loadStarted, this, &TForm2::wb1DownloadBegin);
}

void TForm2::showFile(const QByteArray &path)
{
    ui.wb1->navigate(path);
}

void TForm2::startBrowser()
{
    ui.wb1->start();
}

void TForm2::wb1DownloadBegin()
{
    // A page can start loading while the next file dialog is already open;
    // the keys typed there must stay there.
    const bool dialogOpen = QApplication::activeModalWidget() != nullptr;
    setAttribute(Qt::WA_ShowWithoutActivating, dialogOpen);
    show();
    raise();
    if (!dialogOpen)
        activateWindow();
}
