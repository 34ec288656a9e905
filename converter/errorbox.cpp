/*
 * Shows a modal box built on the stack and returns only once the user has closed it.
 */
#include "converter/errorbox.h"

#include "messages/errors.h"
#include "messages/program.h"

#include <QMessageBox>

void showErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // a file name is never markup
    box.exec();
}
