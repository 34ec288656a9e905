/*
 * Asks where to save a picture, turning the suggested name from file-name bytes into Qt's string
 * and the chosen one back.
 */
#include "converter/savepicturedialog.h"

#include "converter/picturedialog.h"

#include <QFile>

SavePictureDialog::SavePictureDialog(const QByteArray &suggested, QWidget *parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    selectFile(QFile::decodeName(suggested));
    fitListColumns(this);
    widenForList(this);
}

QByteArray SavePictureDialog::execute()
{
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return {};
    // Only the first name counts; saving picks one file.
    return QFile::encodeName(selectedFiles().first());
}
