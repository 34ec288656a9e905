#include "unit1.h"

#include "errorbox.h"
#include "outputforms.h"
#include "picturedialog.h"
#include "picturefile.h"
#include "replacefile.h"
#include "unit2.h"

#include <QFile>
#include <QKeyEvent>

#include <cerrno>
#include <unistd.h>

QByteArray ImageType;
TForm1 *Form1 = nullptr;

namespace {

// The current directory's name exactly as the system reports it, bytes and all.
QByteArray currentDirectory()
{
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), std::size_t(buffer.size())))
            return QByteArray(buffer.constData());
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , dlgOpenPic1(nullptr)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    move(211, 160);
    dlgOpenPic1 = new OpenPictureDialog(this);
    connect(ui.btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    for (QRadioButton *option : {ui.rb1, ui.rb2, ui.rb3})
        connect(option, &QAbstractButton::toggled, this, &TForm1::updateOptionTabStops);
    updateOptionTabStops();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    const QByteArray directory = currentDirectory();
    // A start-up directory that is already gone has no name; "." still
    // means it, so that writing the preview file fails instead of landing
    // somewhere else.
    OutputDir = (directory.isEmpty() ? QByteArrayLiteral(".") : directory) + '/';
}

void TForm1::btn1Click()
{
    runGuarded(this, [this] {
        const QString fileName = dlgOpenPic1->execute();
        if (fileName.isEmpty())
            return;
        PictureFile picture(fileName); // closed on every path out of here
        ImageType = imageTypeOf(QFile::encodeName(fileName));
        EncodedText = idncdrm1.encode(picture);
        publishHtmlForm();
    });
}

void TForm1::publishHtmlForm()
{
    ui.mmo1->setText(composeHtmlForm(ImageType, EncodedText));
    replaceFile(previewFile(), ui.mmo1->text());
    if (m_preview)
        m_preview->showFile(previewFile());
}

void TForm1::updateOptionTabStops()
{
    // Tab reaches the selected option only; arrow keys move within the group.
    for (QRadioButton *option : {ui.rb1, ui.rb2, ui.rb3})
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget *focused = focusWidget();
    if (enter && (focused == ui.rb1 || focused == ui.rb2 || focused == ui.rb3)) {
        ui.btn1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
