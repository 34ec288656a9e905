#include "project1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The program keeps nothing between runs, not even compiled shaders.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qorvel-tessaline"));
    // The command line is not read: a picture is chosen in the window.
    Project1 project;
    project.show();
    return QApplication::exec();
}
