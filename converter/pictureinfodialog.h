#ifndef PICTUREINFODIALOG_H
#define PICTUREINFODIALOG_H

#include "forms/picturefacts.h"
#include "optimizer/optimizer.h"

#include <QByteArray>
#include <QDialog>
#include <QList>

#include <memory>

class QLabel;
class QProgressBar;
class QTableWidget;

// One picture the converter holds, as "图片信息…" describes it: its Base64
// text, which lies at [textStart, textStart + textLength) of `held`,
// shared rather than copied.
struct HeldPicture
{
    QByteArray fileName;
    QByteArray imageType;
    QByteArray held;
    qsizetype textStart = 0;
    qsizetype textLength = 0;
    // The length of its form as the text box shows it.
    qint64 shownLength = 0;
};

// "图片信息…": what each picture held is and what it costs inlined, one
// column a picture. Everything but the compressed sizes shows at once;
// those are made on a thread of the pool, while a busy bar runs, and
// closing the dialog stops them. Its text is read-only, selectable and
// copied with Ctrl+C, in the desktop's colours.
class PictureInfoDialog : public QDialog
{
    Q_OBJECT

public:
    PictureInfoDialog(const QList<HeldPicture> &pictures, QWidget *parent);
    ~PictureInfoDialog() override;

    // The facts shown for each picture, in order.
    const QList<PictureFacts> &facts() const { return m_facts; }
    // True once every compressed size is known, or none will be.
    bool isComplete() const { return m_waiting == 0; }
    // True once the optimiser's results are shown.
    bool isOptimized() const { return m_optimized; }
    // The cell that tells `row` (one of the rows below) of picture `column`.
    QString shownText(int row, int column) const;

    enum Row {
        Name,
        TypeByName,
        TypeByContent,
        Warning,
        Size,
        Bytes,
        Base64Length,
        DataUriLength,
        ShownLength,
        SvgTextLength,
        Gzip,
        Brotli,
        Vite,
        Webpack,
        OptimizedType,
        OptimizedBytes,
        OptimizedDataUriLength,
        OptimizedSaving,
        SmallestType,
        SmallestBytes,
        SmallestDataUriLength,
        SmallestSaving,
        RowCount
    };

    // The optimiser's results, a picture each, in order, once made.
    void showOptimizations(const QList<Optimization> &results);
    // How far the optimiser is, and on which picture, while it runs.
    void showOptimizing(double done, const QString &label);
    // The optimiser was stopped before it was done.
    void showOptimizingStopped();

signals:
    // Every compressed size is known, or none will be.
    void completed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Job;
    void showCompressed(int column, std::optional<CompressedSizes::Sizes> sizes);
    void copySelection() const;

    QList<PictureFacts> m_facts;
    QTableWidget *m_table;
    QLabel *m_busyLabel;
    QProgressBar *m_busy;
    QLabel *m_optimizingLabel;
    QProgressBar *m_optimizing;
    std::shared_ptr<Job> m_job;
    int m_waiting = 0;
    bool m_optimized = false;
    bool m_sized = false;
};

#endif // PICTUREINFODIALOG_H
