// The yardstick for start-up: the least a Qt Widgets program does to put a
// window on screen, one label in a window of the converter's size.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("A minimal Qt Widgets window"));
    label.setWindowTitle(QStringLiteral("Minimal Qt window"));
    label.resize(466, 480);
    label.show();
    return QApplication::exec();
}
