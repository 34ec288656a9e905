/*
 * Shows a table of facts about the held pictures, one column for each picture and one row for each
 * fact. The constructor works out what is quick to find from the Base64 text and fills every cell,
 * with placeholders where a result is still to come. Compressed sizes are computed by a Job on a
 * pool thread and posted back to showCompressed() on the GUI thread. Optimisation runs elsewhere:
 * its caller reports through showOptimizing() and then showOptimizations() or
 * showOptimizingStopped(). m_facts runs parallel to the columns, and the later steps rely on that.
 */
#include "converter/pictureinfodialog.h"

#include "encoding/base64decode.h"
#include "forms/outputforms.h"
#include "messages/errors.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Stands in a cell whose fact does not apply or could not be found.
const QString unknown = QStringLiteral("—");

QString number(qint64 value)
{
    // The locale is fixed, so digits are grouped the same way on every system: 4096 reads "4,096",
    // as in the row titles.
    return QLocale(QLocale::Chinese, QLocale::China).toString(value);
}

QString lengthText(qint64 value, const QString &unit)
{
    return number(value) + QLatin1Char(' ') + unit;
}

QString dimension(double value)
{
    // Up to ten significant digits without trailing zeros: a whole 640 stays "640", and a
    // fractional size such as 12.5 keeps its fraction.
    return QLocale(QLocale::Chinese, QLocale::China).toString(value, 'g', 10);
}

// Why the optimiser left a picture as it is, as the dialog says it.
QString keptReasonShown(KeptReason reason)
{
    // There is no default case, so a compiler that checks switches can point out a reason added
    // later without a text here.
    switch (reason) {
    case KeptReason::None:
    case KeptReason::NotSmaller:
        return QStringLiteral("没有更小且显示相同的结果");
    case KeptReason::UnsupportedType:
        return QStringLiteral("不优化这种类型");
    case KeptReason::TooManyPixels:
        return QStringLiteral("超过一亿像素");
    case KeptReason::TooMuchMemory:
        return QStringLiteral("解码所需内存过多");
    case KeptReason::Unreadable:
        return QStringLiteral("无法解码");
    case KeptReason::Animation:
        return QStringLiteral("无法证明动画相同");
    case KeptReason::Lossy:
        return QStringLiteral("有损 WebP");
    case KeptReason::CannotVerify:
        return QStringLiteral("含有无法证明显示相同的内容");
    case KeptReason::Cancelled:
        return QStringLiteral("已取消");
    }
    return {};
}

QString typeName(const QByteArray &type)
{
    return type.isEmpty() ? unknown : QString::fromUtf8(type);
}

QString nameOf(const PictureType *type, const QByteArray &fallback)
{
    // A type missing from the table is shown by its own bytes, so an odd file extension still
    // appears as it was written.
    return type ? QLatin1String(type->name) : QString::fromUtf8(fallback);
}

// Says plainly how the name and the bytes disagree.
QString warningFor(const PictureFacts &facts)
{
    if (!facts.typesDiffer())
        return QString();
    const PictureType *byName = pictureTypeNamed(facts.imageType);
    const PictureType *byContent = pictureTypeNamed(facts.contentType);
    // This case comes first because the two messages below name the content's type and need
    // byContent to be set.
    if (!byContent)
        return QStringLiteral("注意：内容不是已知类型的图片。");
    if (facts.imageType.isEmpty())
        return QStringLiteral("注意：名称没有扩展名，内容是 %1。").arg(nameOf(byContent, {}));
    // byName may be null here, for an extension the table does not know; the extension itself is
    // then shown. byContent cannot be null any more.
    return QStringLiteral("注意：名称说是 %1，内容却是 %2。")
        .arg(nameOf(byName, facts.imageType), nameOf(byContent, {}));
}

// Up to `size` bytes at `offset` of a picture held as Base64, the program's
// own, without whitespace: the byte at `offset` is in the group of four
// characters that starts at 4 * (offset / 3).
qsizetype decodedAt(QByteArrayView base64, qint64 offset, char *out, qsizetype size)
{
    // For offset 10 and size 4 the group starts at character 12 and skip is 1. The buffer gets (1
    // + 4 + 2) / 3 * 3 = 6 bytes, enough for the skipped byte and the four wanted, in whole groups
    // of three.
    const qint64 group = offset / 3 * 4;
    if (group >= base64.size())
        return 0;
    const qsizetype skip = qsizetype(offset % 3);
    QByteArray decoded((skip + size + 2) / 3 * 3, Qt::Uninitialized);
    base64::Decoder decoder(base64.sliced(group));
    qsizetype got = 0;
    // One read may give less than the room offered, so it is repeated until no whole group of
    // three fits any more or the decoder gives nothing.
    while (got + 3 <= decoded.size()) {
        const qsizetype more = decoder.read(decoded.data() + got, decoded.size() - got);
        if (more == 0)
            break;
        got += more;
    }
    // Near the end of the picture fewer bytes come than were asked for: with 2 decoded and 1
    // skipped, 1 is given. The clamp also keeps the count from going negative when the text ends
    // within the skipped bytes, and from exceeding the caller's buffer.
    const qsizetype given = std::clamp<qsizetype>(got - skip, 0, size);
    std::memcpy(out, decoded.constData() + skip, std::size_t(given));
    return given;
}

// The first bytes of a picture held as Base64, enough for its type and size.
QByteArray firstBytes(QByteArrayView base64)
{
    QByteArray head(pictureHeaderLength, Qt::Uninitialized);
    // A picture shorter than the header length leaves only the bytes it has.
    head.truncate(decodedAt(base64, 0, head.data(), head.size()));
    return head;
}

} // namespace

// The compressions of the pictures' data URIs, one picture after another
// on a thread of the pool. It outlives the dialog when the dialog closes
// first; it then stops after the step it is in and tells nobody.
class PictureInfoDialog::Job
{
public:
    // One picture's work: the compressed text is uriStart followed by the picture's Base64
    // characters, and the sizes go to `column`.
    struct Text
    {
        int column;
        QByteArray uriStart;
        HeldPicture picture;
    };

    // Filled before start() and only read afterwards, which is why the worker goes through it
    // without the lock.
    QList<Text> texts;
    // Read and written on the GUI thread only.
    PictureInfoDialog *dialog = nullptr;

    void run()
    {
        for (const Text &text : std::as_const(texts)) {
            if (m_stopped.load())
                return;
            const QByteArrayView base64 =
                QByteArrayView(text.picture.held)
                    .sliced(text.picture.textStart, text.picture.textLength);
            std::optional<CompressedSizes::Sizes> sizes;
            {
                CompressedSizes compression(text.uriStart.size() + base64.size());
                {
                    // Publishing the compression and looking at the flag happen under one lock. A
                    // stop() that came just before found no m_running to stop, so the flag must be
                    // looked at again here or that request would miss this compression.
                    const std::lock_guard lock(m_mutex);
                    m_running = &compression;
                    if (m_stopped.load())
                        compression.stop();
                }
                compression.add(text.uriStart);
                // Pieces of 1 MiB let the loop notice a stop between them; a text of 2.5 MiB goes
                // in as 1, 1 and 0.5.
                constexpr qsizetype piece = qsizetype(1) << 20;
                for (qsizetype at = 0; at < base64.size() && !m_stopped.load(); at += piece)
                    compression.add(base64.sliced(at, std::min(piece, base64.size() - at)));
                sizes = compression.finish();
                const std::lock_guard lock(m_mutex);
                // Cleared under the lock before `compression` goes out of scope, so that stop()
                // cannot reach an object that is gone.
                m_running = nullptr;
            }
            // After a stop the text may have been added only in part, so whatever finish() gave is
            // dropped here.
            if (m_stopped.load())
                return;
            const int column = text.column;
            // Delivered on the GUI thread, where the dialog is looked for.
            QMetaObject::invokeMethod(
                qApp,
                [self = m_self.lock(), column, sizes] {
                    // The dialog's destructor clears this pointer on the same thread that runs
                    // this call, so the test needs no lock. The call holds the job itself alive
                    // through `self`.
                    if (self && self->dialog)
                        self->dialog->showCompressed(column, sizes);
                },
                Qt::QueuedConnection);
        }
    }

    void stop()
    {
        // The flag is set before the lock is taken. Whichever side gets the lock first, either the
        // worker sees the flag when it publishes its compression, or this function finds that
        // compression and stops it.
        m_stopped.store(true);
        const std::lock_guard lock(m_mutex);
        if (m_running)
            m_running->stop();
    }

    void start(const std::shared_ptr<Job> &self)
    {
        // Kept as a weak pointer, since a shared one would make the job own itself and never be
        // freed. The task given to the pool holds the shared pointer for as long as run() lasts.
        m_self = self;
        QThreadPool::globalInstance()->start([self] { self->run(); });
    }

private:
    std::weak_ptr<Job> m_self;
    // Goes from false to true once and is not set back, so a stopped job stays stopped.
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    // Points at a local object of run() while a compression is under way and is null otherwise;
    // read and written only under m_mutex.
    CompressedSizes *m_running = nullptr;
};

PictureInfoDialog::PictureInfoDialog(const QList<HeldPicture> &pictures, QWidget *parent)
    : QDialog(parent)
    , m_job(std::make_shared<Job>())
{
    setWindowTitle(QStringLiteral("图片信息"));
    setAccessibleName(QStringLiteral("图片信息"));

    m_table = new QTableWidget(RowCount, int(pictures.size()), this);
    m_table->setAccessibleName(QStringLiteral("图片信息"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setWordWrap(false);
    // The titles must stand in the order of the row constants used below. The last eight form two
    // blocks of type, bytes, data URI length and saving, an order that showOptimizations() counts
    // on when it adds 1, 2 and 3 to a block's first row.
    m_table->setVerticalHeaderLabels({
        QStringLiteral("名称"),
        QStringLiteral("按名称的类型"),
        QStringLiteral("按内容的类型"),
        QStringLiteral("提示"),
        QStringLiteral("尺寸"),
        QStringLiteral("字节数"),
        QStringLiteral("Base64 长度"),
        QStringLiteral("数据 URI 长度"),
        QStringLiteral("当前显示的长度"),
        QStringLiteral("URL 编码 SVG 长度"),
        QStringLiteral("gzip -9 后"),
        QStringLiteral("Brotli 11 后"),
        QStringLiteral("Vite 内联（4,096 字节以下）"),
        QStringLiteral("webpack 5 内联（8,096 字节以下）"),
        QStringLiteral("优化后的类型"),
        QStringLiteral("优化后的字节数"),
        QStringLiteral("优化后的数据 URI 长度"),
        QStringLiteral("优化节省"),
        QStringLiteral("最小的类型"),
        QStringLiteral("最小的字节数"),
        QStringLiteral("最小的数据 URI 长度"),
        QStringLiteral("最小节省"),
    });

    // Gives a cell its item, which the table then owns. The methods that fill in results later
    // change the text of existing items without testing for null, so every cell they write to must
    // be set in this constructor.
    const auto set = [this](int row, int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_table->setItem(row, column, item);
    };
    const QString characters = QStringLiteral("字符");
    const QString bytes = QStringLiteral("字节");
    bool anyWarning = false;
    bool anySvg = false;
    for (int column = 0; column < pictures.size(); ++column) {
        const HeldPicture &picture = pictures[column];
        const QByteArrayView base64 =
            QByteArrayView(picture.held).sliced(picture.textStart, picture.textLength);
        const qint64 length = base64::decodedLength(base64);
        std::optional<QByteArray> svg;
        // Only an SVG picture is decoded whole, and only up to the size limit; for others
        // pictureFacts() gets no text and works from the first bytes and readAt.
        if (isSvgType(picture.imageType) && length <= largestCompressedPicture) {
            base64::DecodeError error;
            svg = base64::decode(base64, &error);
        }
        // A header past the first bytes is read where it lies.
        const PictureReadAt readAt = [base64](qint64 offset, char *out, qsizetype size) {
            return decodedAt(base64, offset, out, size);
        };
        const PictureFacts facts =
            pictureFacts(picture.fileName, picture.imageType, firstBytes(base64), length,
                         svg ? std::optional<QByteArrayView>(*svg) : std::nullopt, readAt);
        // Appended once per column, so that m_facts[column] belongs to the picture shown there.
        m_facts.append(facts);

        m_table->setHorizontalHeaderItem(
            column, new QTableWidgetItem(QStringLiteral("%1").arg(column + 1)));
        // The name alone; where it lies, on hovering.
        const QString path = shownName(picture.fileName);
        set(Name, column,
            path.isEmpty() ? QStringLiteral("（粘贴或拖放的图片）")
                           : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        // A pasted or dropped picture without a file name has an empty path here, and so no
        // tooltip.
        m_table->item(Name, column)->setToolTip(path);
        set(TypeByName, column, typeName(facts.imageType));
        set(TypeByContent, column,
            facts.contentType.isEmpty() ? QStringLiteral("不是已知类型的图片")
                                        : QString::fromUtf8(facts.contentType));
        const QString warning = warningFor(facts);
        anyWarning = anyWarning || !warning.isEmpty();
        set(Warning, column, warning.isEmpty() ? unknown : warning);
        set(Size, column,
            facts.size ? QStringLiteral("%1 × %2 像素")
                             .arg(dimension(facts.size->width), dimension(facts.size->height))
                       : unknown);
        set(Bytes, column, lengthText(facts.bytes, bytes));
        set(Base64Length, column, lengthText(facts.base64Length, characters));
        set(DataUriLength, column, lengthText(facts.dataUriLength, characters));
        set(ShownLength, column, lengthText(picture.shownLength, characters));
        anySvg = anySvg || facts.svgTextUriLength.has_value();
        set(SvgTextLength, column,
            facts.svgTextUriLength ? lengthText(*facts.svgTextUriLength, characters) : unknown);
        // A compressible picture's two cells wait for showCompressed(); for any other the dash is
        // already the final answer.
        const QString pending = facts.isCompressible() ? QStringLiteral("计算中…") : unknown;
        set(Gzip, column, pending);
        set(Brotli, column, pending);
        set(Vite, column, facts.underViteLimit() ? QStringLiteral("是") : QStringLiteral("否"));
        set(Webpack, column,
            facts.underWebpackLimit() ? QStringLiteral("是") : QStringLiteral("否"));
        // Needs the rows from OptimizedType to SmallestSaving to be consecutive;
        // showOptimizingStopped() walks the same range.
        for (int row = OptimizedType; row <= SmallestSaving; ++row)
            set(row, column, QStringLiteral("优化中…"));
        if (facts.isCompressible()) {
            m_job->texts.append({column, base64UriStart(picture.imageType), picture});
            // Counts the queued texts; showCompressed() takes one off for each answer and knows
            // the last by reaching zero.
            ++m_waiting;
        }
    }
    // Rows that say nothing for any picture are left out.
    m_table->setRowHidden(Warning, !anyWarning);
    m_table->setRowHidden(SvgTextLength, !anySvg);
    // With a single picture its column number would tell nothing.
    m_table->horizontalHeader()->setVisible(pictures.size() > 1);
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    m_table->setCurrentCell(Name, 0);
    m_table->installEventFilter(this);

    m_busyLabel = new QLabel(QStringLiteral("正在计算压缩后的大小…"), this);
    m_busy = new QProgressBar(this);
    // An empty range makes the bar move without a percentage: the compressions report no share
    // done, only each finished picture.
    m_busy->setRange(0, 0);
    m_busy->setAccessibleName(m_busyLabel->text());
    m_busy->setTextVisible(false);
    m_optimizingLabel = new QLabel(QStringLiteral("正在优化…"), this);
    m_optimizing = new QProgressBar(this);
    // The same thousand steps that showOptimizing() scales its share to.
    m_optimizing->setRange(0, 1000);
    m_optimizing->setAccessibleName(m_optimizingLabel->text());
    m_optimizing->setTextVisible(false);
    m_optimizingLabel->hide();
    m_optimizing->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    auto *busyRow = new QHBoxLayout;
    busyRow->addWidget(m_busyLabel);
    busyRow->addWidget(m_busy, 1);
    layout->addLayout(busyRow);
    auto *optimizingRow = new QHBoxLayout;
    optimizingRow->addWidget(m_optimizingLabel);
    optimizingRow->addWidget(m_optimizing, 1);
    layout->addLayout(optimizingRow);
    layout->addWidget(buttons);

    // With nothing to compress the job does not start, so showCompressed() is not called and
    // completed() does not come from it.
    if (m_waiting == 0) {
        m_busyLabel->hide();
        m_busy->hide();
    } else {
        // Set before the job starts, and only once the table and bars exist, because a delivered
        // result uses them all.
        m_job->dialog = this;
        m_job->start(m_job);
    }
}

PictureInfoDialog::~PictureInfoDialog()
{
    // Results already posted to the event loop find no dialog and do nothing. stop() does not wait
    // for the worker, so closing is not held up by a long compression.
    m_job->dialog = nullptr;
    m_job->stop();
}

// As large as its table, within reason; known only once it is laid out.
void PictureInfoDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Sized on the first show only; when the dialog is shown again, the size the user gave it
    // stays.
    if (m_sized)
        return;
    m_sized = true;
    m_table->resizeColumnsToContents();
    const int frame = 2 * m_table->frameWidth();
    const int wanted =
        m_table->verticalHeader()->width() + m_table->horizontalHeader()->length() + frame;
    int tall = m_table->verticalHeader()->length() + frame;
    if (m_table->horizontalHeader()->isVisible())
        tall += m_table->horizontalHeader()->height();
    // Beyond the width limit the table scrolls sideways, and the scroll bar would otherwise cover
    // part of the last row.
    if (wanted > 860)
        tall += m_table->horizontalScrollBar()->sizeHint().height();
    // The dialog changes by what the table lacks or has too much. With a dialog 640 wide, its
    // table 620 and 800 wanted, it becomes 820, leaving the 20 around the table as they were.
    resize(width() + std::min(wanted, 860) - m_table->width(),
           height() + std::min(tall, 600) - m_table->height());
}

QString PictureInfoDialog::shownText(int row, int column) const
{
    const QTableWidgetItem *item = m_table->item(row, column);
    return item ? item->text() : QString();
}

void PictureInfoDialog::showCompressed(int column, std::optional<CompressedSizes::Sizes> sizes)
{
    // Empty sizes are an answer too: the cells get the dash, and the picture still counts as done
    // below.
    m_facts[column].compressed = sizes;
    const QString bytes = QStringLiteral("字节");
    m_table->item(Gzip, column)->setText(sizes ? lengthText(sizes->gzip, bytes) : unknown);
    m_table->item(Brotli, column)->setText(sizes ? lengthText(sizes->brotli, bytes) : unknown);
    m_table->resizeColumnToContents(column);
    if (--m_waiting > 0)
        return;
    m_busyLabel->hide();
    m_busy->hide();
    emit completed();
}

void PictureInfoDialog::showOptimizing(double done, const QString &label)
{
    m_optimizingLabel->setText(label);
    m_optimizing->setAccessibleName(label);
    // Cut off rather than rounded, so the bar is full only when all is done: 0.9996 gives 999.
    m_optimizing->setValue(int(done * 1000));
    m_optimizingLabel->show();
    m_optimizing->show();
}

void PictureInfoDialog::showOptimizingStopped()
{
    m_optimizingLabel->hide();
    m_optimizing->hide();
    for (int column = 0; column < m_table->columnCount(); ++column) {
        for (int row = OptimizedType; row <= SmallestSaving; ++row)
            m_table->item(row, column)->setText(QStringLiteral("已取消"));
    }
}

void PictureInfoDialog::showOptimizations(const QList<Optimization> &results)
{
    m_optimizingLabel->hide();
    m_optimizing->hide();
    const QString characters = QStringLiteral("字符");
    const QString bytes = QStringLiteral("字节");
    // Results are matched to columns by position, so they must come in the order of the pictures;
    // columns beyond the end of a shorter list keep their placeholders.
    for (int column = 0; column < m_table->columnCount() && column < results.size(); ++column) {
        PictureFacts &facts = m_facts[column];
        const Optimization &result = results[column];
        // Must come before fill() is used: the calls below dereference facts.optimized and
        // facts.smallest without a test.
        addOptimizationFacts(facts, result);
        // Writes one block of four rows starting at typeRow. `reason` is shown only when the
        // original was kept; otherwise the last row gives the saving.
        const auto fill = [&](int typeRow, const PictureFacts::Optimized &made, bool original,
                              KeptReason reason) {
            m_table->item(typeRow, column)->setText(typeName(made.type));
            m_table->item(typeRow + 1, column)->setText(lengthText(made.bytes, bytes));
            m_table->item(typeRow + 2, column)->setText(lengthText(made.dataUriLength, characters));
            if (original) {
                m_table->item(typeRow + 3, column)
                    ->setText(QStringLiteral("保持原样：%1").arg(keptReasonShown(reason)));
                return;
            }
            // The share of the original's bytes that is saved: from 2,000 to 1,500 bytes gives
            // 25.0. An empty picture counts as 0 instead of dividing by zero.
            const double saved =
                facts.bytes > 0 ? 100.0 * double(facts.bytes - made.bytes) / facts.bytes : 0;
            m_table->item(typeRow + 3, column)
                ->setText(QStringLiteral("%1 %").arg(
                    QLocale(QLocale::Chinese, QLocale::China).toString(saved, 'f', 1)));
        };
        fill(OptimizedType, *facts.optimized, result.sameType.original, result.keptReason);
        // The smallest is the same-type result unless another type beat it.
        fill(SmallestType, *facts.smallest, result.smallest.original,
             result.smallest.original ? result.keptReason : KeptReason::None);
        m_table->resizeColumnToContents(column);
    }
    m_optimized = true;
}

// The table would copy its current cell alone.
bool PictureInfoDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copySelection();
        // Reports the key as handled, so that the table does not go on to copy its current cell
        // over the selection.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The selected cells as lines of tab-separated values.
void PictureInfoDialog::copySelection() const
{
    QList<QTableWidgetItem *> items = m_table->selectedItems();
    if (items.isEmpty())
        return;
    // The order of selectedItems() is not to be relied on, while the loop below needs each row's
    // cells together and from left to right.
    std::sort(items.begin(), items.end(), [](QTableWidgetItem *a, QTableWidgetItem *b) {
        return std::pair(a->row(), a->column()) < std::pair(b->row(), b->column());
    });
    QString text;
    int row = items.first()->row();
    for (const QTableWidgetItem *item : std::as_const(items)) {
        // A new row starts a new line, and a tab goes before each further cell of the same row.
        // Cells left out of the selection leave no gap: the first and third cell of a row are
        // joined by a single tab.
        if (item->row() != row) {
            text += QLatin1Char('\n');
            row = item->row();
        } else if (item != items.first()) {
            text += QLatin1Char('\t');
        }
        text += item->text();
    }
    QApplication::clipboard()->setText(text);
}
