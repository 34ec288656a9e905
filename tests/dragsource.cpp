// A window that drags a text, as another program would: for the desktop
// sessions, which drop it onto the converter.
//   dragsource TEXTFILE
// Shows a window titled "drag source"; a press of the left mouse button on
// it starts dragging the file's content as plain text. It runs until it is
// ended: the program the text is dropped on fetches it after the drop.

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace {

class DragSource : public QWidget
{
public:
    explicit DragSource(QByteArray text)
        : m_text(std::move(text))
    {
        setWindowTitle(QStringLiteral("drag source"));
        resize(200, 100);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/plain;charset=utf-8"), m_text);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QByteArray m_text;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFile file(QApplication::arguments().value(1));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    DragSource source(file.readAll());
    source.move(0, 0);
    source.show();
    return QApplication::exec();
}
