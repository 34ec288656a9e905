#include "project1.h"
#include "session.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    keepNothingOnDisk();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qorvel-tessaline"));
    // The command line is not read: a picture is chosen in the window.
    Project1 project;
    project.show();
    return QApplication::exec();
}
