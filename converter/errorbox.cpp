#include "converter/errorbox.h"

#include "files/errors.h"

#include <QMessageBox>

#include <exception>
#include <new>

const QString applicationTitle = QStringLiteral("Qorvel-Tessaline 1.0");

void showErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle, errorBoxText(message), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText); // a file name is never markup
    box.exec();
}

QString currentExceptionMessage()
{
    try {
        throw;
    } catch (const PlatformError &error) {
        return error.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
