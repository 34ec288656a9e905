#ifndef UNIT2_H
#define UNIT2_H

// The preview window. It owns nothing but its browser, wb1, which the
// converter window points at the preview file; when the browser begins to
// load it, the window shows itself in front. Closing it only hides it. The
// browser's engine comes to life on startBrowser() or on the first file
// shown, whichever comes first.

#include "preview/ui_unit2.h"

#include <QWidget>

class TForm2 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);

    // Starts showing the local file `path`; does not itself show the window.
    // When the browser cannot run, the first call throws
    // PreviewUnavailableError saying why.
    void showFile(const QByteArray &path);

    // Brings the browser's engine to life and gets it ready for the first
    // file, without showing the window.
    void startBrowser();

private:
    void wb1DownloadBegin();

    Ui::TForm2 ui;
};

extern TForm2 *Form2;

#endif // UNIT2_H
