#include "converter/errorbox.h"

#include "messages/errors.h"

#include <QMessageBox>

const QString applicationTitle = QStringLiteral("Qorvel-Tessaline 1.0");

void showErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle, errorBoxText(message), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText); // a file name is never markup
    box.exec();
}
