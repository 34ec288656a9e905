#ifndef PROJECT1_H
#define PROJECT1_H

#include <QByteArrayList>
#include <QIcon>
#include <QObject>

#include <memory>

class QTranslator;
class TForm1;
class TForm2;

// The program's icon, 16, 32 and 48 pixels square.
QIcon applicationIcon();

// The program's start-up and lifetime. Gives the running application its
// icon and Qt's texts in the desktop's language, lets assistive technology
// read the text box (MemoViewAccessible), then creates the converter
// window first, so that it is the main window, and the preview window
// hidden, which exists from then on so that the converter can point it at a
// file before it is ever shown. Both live until this object goes; closing
// the converter window ends the event loop, closing the preview window only
// hides it. The preview's browser engine comes to life once the converter
// window is first painted: it takes longer than the whole window to start.
// Files the program is started with are converted then too, first.
class Project1 : public QObject
{
    Q_OBJECT

public:
    // `files` (names as the system takes them) are converted once the
    // converter window is on screen: one as if chosen in its dialog,
    // several as a batch.
    explicit Project1(QByteArrayList files = {});
    ~Project1() override;

    // Shows the main window; QApplication::exec() then runs the program.
    void show();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void convertGivenFiles();

    QByteArrayList m_files;
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm2> m_form2;
};

#endif // PROJECT1_H
