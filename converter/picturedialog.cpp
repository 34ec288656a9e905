#include "converter/picturedialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QTreeView>

#include <algorithm>

namespace {
constexpr int previewSide = 160;
// The list's width in digits: a long name, a size, a type and a date.
constexpr int listCharacters = 90;
// A preview is a courtesy; reading a huge picture would stall the dialog.
constexpr qint64 largestPreviewedFile = 32 * 1024 * 1024;
} // namespace

const QString OpenPictureDialog::previewPlaceholder = QStringLiteral("图片预览");
const QString OpenPictureDialog::filterLabel =
    QStringLiteral("All (*.jpg;*.jpeg;*.bmp;*.png;*.gif)");
const QStringList OpenPictureDialog::patterns = {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                                 QStringLiteral("*.bmp"), QStringLiteral("*.png"),
                                                 QStringLiteral("*.gif")};

OpenPictureDialog::OpenPictureDialog(QWidget *parent)
    : QFileDialog(parent)
    , m_preview(new QLabel(this))
{
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setSizeGripEnabled(true);
    setNameFilter(filterLabel);
    // Qt splits a filter's patterns at spaces only, so the label's
    // ";"-separated list would match nothing; the patterns are set on the
    // list's model directly, now and whenever the filter is chosen again.
    applyPatterns();
    connect(this, &QFileDialog::filterSelected, this, &OpenPictureDialog::applyPatterns);

    m_preview->setObjectName(QStringLiteral("picturePreview"));
    m_preview->setFixedSize(previewSide, previewSide);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setFrameShape(QFrame::StyledPanel);
    m_preview->setWordWrap(true);
    m_preview->setText(previewPlaceholder);
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_preview, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
    connect(this, &QFileDialog::currentChanged, this, &OpenPictureDialog::showPreview);
    // A typed name selects its file without making it current.
    if (auto *list = findChild<QAbstractItemView *>(QStringLiteral("listView"))) {
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { showPreview(selectedFiles().value(0)); });
    }
    fitListColumns(this);
    widenForList(this);
}

void fitListColumns(QFileDialog *dialog)
{
    // Size, type and date take what their longest entry needs, the name the
    // rest.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

namespace {

// Widens a dialog once, as it first shows: laid out then, not yet on
// screen. Later the user's own size stays.
class WidenOnFirstShow : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            auto *dialog = static_cast<QFileDialog *>(watched);
            // Wide enough that a name, its size, type and date read whole.
            if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
                const int wanted =
                    QFontMetrics(details->font()).horizontalAdvance(QLatin1Char('0')) *
                    listCharacters;
                dialog->resize(dialog->width() + std::max(0, wanted - details->width()),
                               dialog->height());
            }
            deleteLater();
        }
        return false;
    }
};

} // namespace

void widenForList(QFileDialog *dialog)
{
    dialog->installEventFilter(new WidenOnFirstShow(dialog));
}

void OpenPictureDialog::hideEvent(QHideEvent *event)
{
    QFileDialog::hideEvent(event);
    // The name box's list of completions is a pop-up of its own, and Enter
    // accepts the dialog while it is open. The dialog is kept for next
    // time, so the pop-up would outlive it and take the next click or key,
    // anywhere in the program, only to close itself.
    for (QCompleter *completer : findChildren<QCompleter *>()) {
        if (QAbstractItemView *popup = completer->popup(); popup->isVisible())
            popup->hide();
    }
}

void OpenPictureDialog::applyPatterns()
{
    if (auto *model = findChild<QFileSystemModel *>())
        model->setNameFilters(patterns);
}

void OpenPictureDialog::showPreview(const QString &path)
{
    m_preview->setText(previewPlaceholder);
    const QFileInfo info(path);
    // Only regular files: reading a FIFO or device would hang the dialog.
    if (!info.isFile() || info.size() > largestPreviewedFile)
        return;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > previewSide || size.height() > previewSide))
        reader.setScaledSize(size.scaled(previewSide, previewSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (!image.isNull())
        m_preview->setPixmap(QPixmap::fromImage(image));
}

QString OpenPictureDialog::execute()
{
    setFileMode(QFileDialog::AnyFile);
    if (!m_lastFile.isEmpty())
        selectFile(m_lastFile);
    if (exec() != QDialog::Accepted)
        return {};
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return {};
    m_lastFile = files.first();
    return m_lastFile;
}

QStringList OpenPictureDialog::executeMany()
{
    setFileMode(QFileDialog::ExistingFiles);
    if (!m_lastFile.isEmpty())
        selectFile(m_lastFile);
    const bool accepted = exec() == QDialog::Accepted;
    const QStringList files = accepted ? selectedFiles() : QStringList();
    setFileMode(QFileDialog::AnyFile);
    if (!files.isEmpty())
        m_lastFile = files.first();
    return files;
}
