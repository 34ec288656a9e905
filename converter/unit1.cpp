#include "converter/unit1.h"

#include "converter/busycursor.h"
#include "converter/errorbox.h"
#include "converter/offeredpicture.h"
#include "converter/optimizationrun.h"
#include "converter/optiongroup.h"
#include "converter/picturedialog.h"
#include "converter/pictureinfodialog.h"
#include "converter/savepicturedialog.h"
#include "encoding/base64decode.h"
#include "encoding/memorysource.h"
#include "files/picturefile.h"
#include "files/replacefile.h"
#include "forms/picturetype.h"
#include "forms/svgtext.h"
#include "forms/textpicture.h"
#include "messages/errors.h"
#include "messages/program.h"
#include "preview/unit2.h"

#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QShortcut>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <unistd.h>
#include <utility>

QByteArray ImageType;
TForm1 *Form1 = nullptr;

namespace {

// The current directory's name exactly as the system reports it, bytes and all.
QByteArray currentDirectory()
{
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), std::size_t(buffer.size())))
            return QByteArray(buffer.constData());
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// A picture's line in a form, its data URI as Base64.
QByteArray base64Line(OutputForm form, const EncodedPicture &picture)
{
    return composeForm(form, picture);
}

// An SVG's line with its data URI as its compact text; another picture's
// as Base64.
QByteArray svgTextLine(OutputForm form, const EncodedPicture &picture)
{
    if (!isSvgType(picture.imageType))
        return base64Line(form, picture);
    // The text is the encoder's own: it always decodes.
    base64::DecodeError error;
    return composeUriForm(form, svgDataUri(base64::decode(picture.encodedText, &error)),
                          picture.fileName);
}

bool anyType(const QByteArray &)
{
    return true;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , dlgOpenPic1(nullptr)
{
    ui.setupUi(this);
    setWindowTitle(applicationTitle());
    // Every form is Base64 with ASCII markup around a percent-escaped type:
    // screen readers' offsets are then byte offsets, found without a search.
    ui.mmo1->setAsciiOnly(true);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    move(211, 160);
    new OptionGroup({ui.rb1, ui.rb2, ui.rb3}, ui.btn1, this);
    // Handlers may fail; each runs at the boundary that turns a failure into
    // the error box.
    connect(ui.btn1, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { btn1Click(); }); });
    connect(ui.btn2, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { btn2Click(); }); });
    auto *pasteShortcut = new QShortcut(QKeySequence::Paste, this);
    connect(pasteShortcut, &QShortcut::activated, this,
            [this] { runGuarded(this, [this] { paste(); }); });
    setAcceptDrops(true);
    // Connected after the form is built, so that its initial selection runs
    // nothing. An option's handler runs only when it has just become the
    // selected one, whether by mouse, arrow key or any other means.
    const auto whenSelected = [this](QRadioButton *option, void (TForm1::*handler)()) {
        connect(option, &QAbstractButton::toggled, this, [this, handler](bool selected) {
            if (selected)
                runGuarded(this, [this, handler] { (this->*handler)(); });
        });
    };
    whenSelected(ui.rb1, &TForm1::rb1Click);
    whenSelected(ui.rb2, &TForm1::rb2Click);
    whenSelected(ui.rb3, &TForm1::rb3Click);
    m_savePicture = guardedAction(QStringLiteral("保存图片…"), [this] { savePicture(); });
    m_saveOptimized =
        guardedAction(QStringLiteral("保存优化的图片…"), [this] { saveOptimizedPicture(); });
    m_copySmallest =
        guardedAction(QStringLiteral("复制为最小的数据 URI"), [this] { copySmallestDataUris(); });
    m_pictureInfo = guardedAction(QStringLiteral("图片信息…"), [this] { showPictureInfo(); });
    // The forms the table gives an entry, as their Base64 data URIs, then an
    // SVG's data URI as its compact text.
    for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row) {
        if (row->copyCaption)
            addCopyEntry(QString::fromUtf8(row->copyCaption), row->form, base64Line, anyType);
    }
    addCopyEntry(QStringLiteral("复制为 URL 编码的 SVG"), OutputForm::Uri, svgTextLine, isSvgType);
    // The text box's menu, all of it, in its order: the box's own entries,
    // the window's ways of copying the pictures, then what it does with them.
    using Entry = MemoView::MenuEntry;
    QList<Entry> entries = {{Entry::Kind::Copy}, {Entry::Kind::SelectAll}, {Entry::Kind::CopyAll}};
    for (const CopyEntry &copy : std::as_const(m_copyEntries))
        entries.append({Entry::Kind::Action, copy.action});
    entries << Entry{Entry::Kind::Action, m_copySmallest} << Entry{Entry::Kind::Separator}
            << Entry{Entry::Kind::Action, m_savePicture}
            << Entry{Entry::Kind::Action, m_saveOptimized}
            << Entry{Entry::Kind::Action, m_pictureInfo};
    ui.mmo1->setMenuEntries(entries);
    ui.mmo1->setGuard([this](const std::function<void()> &command) { runGuarded(this, command); });
    hold(Held::Nothing);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::setPreviewWindow(TForm2 *preview)
{
    m_preview = preview;
}

void TForm1::FormCreate()
{
    const QByteArray directory = currentDirectory();
    // A start-up directory that is already gone has no name; "." still
    // means it, so that writing the preview file fails instead of landing
    // somewhere else.
    OutputDir = (directory.isEmpty() ? QByteArrayLiteral(".") : directory) + '/';
}

OpenPictureDialog *TForm1::pictureDialog()
{
    // Made when first needed, not with the window: it would delay the
    // window's first paint (bench_startup, bench/README.md).
    if (!dlgOpenPic1)
        dlgOpenPic1 = new OpenPictureDialog(this);
    return dlgOpenPic1;
}

void TForm1::btn1Click()
{
    const QString fileName = pictureDialog()->execute();
    if (fileName.isEmpty())
        return;
    openPicture(fileName);
}

QByteArray TForm1::fullName(const QByteArray &fileName) const
{
    return fileName.startsWith('/') ? fileName : OutputDir + fileName;
}

void TForm1::openPicture(const QString &fileName)
{
    openPicture(QFile::encodeName(fileName));
}

void TForm1::openPicture(const QByteArray &fileName)
{
    // The dialog takes names as Qt reads them; messages keep every byte.
    pictureDialog()->rememberFile(QFile::decodeName(fullName(fileName)));
    const BusyCursor busy;
    repaint(); // no trace of the dialog while the picture is read
    PictureFile picture(fileName, shownName(fullName(fileName))); // closed on every path out
    convert(picture, imageTypeOf(fileName), Origin::File, fileName);
}

void TForm1::openText(const QByteArray &text, const TextSubject &subject)
{
    const BusyCursor busy;
    TextPicture picture(text, subject);
    convert(picture, picture.imageType(), Origin::Memory);
}

void TForm1::convert(MimeEncoder::Source &source, const QByteArray &imageType, Origin origin,
                     const QByteArray &fileName)
{
    const QByteArray formStart = htmlFormStart(imageType);
    const qsizetype capacity = ui.mmo1->capacity();
    const qint64 expectedForm =
        MimeEncoder::framedLength(source.sizeHint(), formStart, htmlFormEnd);
    const bool fits = expectedForm <= capacity;
    // A picture in memory knows its size: refused before a byte is read,
    // and its type taken only with its text. A file's type is taken before
    // it is read, as the design has it.
    if (origin == Origin::Memory) {
        ui.mmo1->checkFits(expectedForm);
    } else {
        ImageType = imageType;
        // Until the new text is taken.
        if (m_held == Held::Picture)
            hold(Held::OlderText);
    }
    // "a.htm" is written on the second core while the picture is encoded,
    // unless its form is already known not to fit the text box. It takes
    // its place only once the text box shows the form; a write that fails
    // meanwhile ends the encoding, and the text box keeps what it showed.
    std::optional<FileReplacement> preview;
    if (fits)
        preview.emplace(previewFile(), expectedForm);
    EncodedStream encoded =
        idncdrm1.encode(source, formStart, htmlFormEnd, capacity, preview ? &*preview : nullptr);
    if (origin == Origin::Memory)
        ImageType = imageType;
    if (encoded.tooLong) {
        m_tooLongText = encoded.textLength;
        hold(Held::TooLongText);
    } else {
        m_htmlForm = std::move(encoded.framed);
        m_textStart = formStart.size();
        m_pictureName = fileName;
        hold(Held::Picture);
    }
    publishHtmlForm(preview ? &*preview : nullptr);
}

void TForm1::btn2Click()
{
    const QStringList fileNames = pictureDialog()->executeMany();
    if (fileNames.isEmpty())
        return;
    openPictures(fileNames);
}

void TForm1::openPictures(const QStringList &fileNames)
{
    QByteArrayList names;
    for (const QString &fileName : fileNames)
        names.append(QFile::encodeName(fileName));
    openPictures(names);
}

void TForm1::openPictures(const QByteArrayList &fileNames)
{
    pictureDialog()->rememberFile(QFile::decodeName(fullName(fileNames.first())));
    const BusyCursor busy;
    repaint();
    // All or nothing: a picture that fails stops the batch, and the text box
    // and "a.htm" keep what they showed before.
    QList<EncodedPicture> batch;
    for (const QByteArray &fileName : fileNames) {
        PictureFile picture(fileName, shownName(fullName(fileName)));
        EncodedStream encoded = idncdrm1.encode(picture, {}, {}, ui.mmo1->capacity());
        if (encoded.tooLong)
            ui.mmo1->checkFits(encoded.textLength);
        batch.append({imageTypeOf(fileName), std::move(encoded.framed), fileName});
    }
    ImageType = batch.last().imageType;
    m_htmlForm = composeHtmlForm(ImageType, batch.last().encodedText);
    m_textStart = htmlFormStart(ImageType).size();
    m_batch = std::move(batch);
    hold(Held::Batch);
    showSelectedForm();
}

void TForm1::paste()
{
    takeOffered(offeredPicture(QGuiApplication::clipboard()->mimeData()), TextSubject::pasted());
}

// A file, picture data or a text, pasted or dropped.
void TForm1::takeOffered(const OfferedPicture &offered, const TextSubject &subject)
{
    switch (offered.kind) {
    case OfferedPicture::Kind::Nothing:
        break;
    case OfferedPicture::Kind::File:
        openPicture(offered.fileName);
        break;
    case OfferedPicture::Kind::PictureData: {
        if (offered.bytes.isEmpty())
            throw TextError::emptyPictureData(subject);
        const BusyCursor busy;
        MemorySource picture(offered.bytes);
        convert(picture, offered.imageType, Origin::Memory);
        break;
    }
    case OfferedPicture::Kind::Text:
        openText(offered.text, subject);
        break;
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (mayDropPicture(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    // Fetching a large text can run out of memory.
    OfferedPicture offered;
    runGuarded(this, [event, &offered] { offered = offeredPicture(event->mimeData()); });
    if (offered.kind == OfferedPicture::Kind::Nothing)
        return;
    event->acceptProposedAction();
    // The program the picture came from waits until the drop returns; a
    // large one converts afterwards, from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, offered] {
            runGuarded(this, [this, &offered] { takeOffered(offered, TextSubject::dropped()); });
        },
        Qt::QueuedConnection);
}

void TForm1::rb1Click()
{
    showSelectedForm();
}

void TForm1::rb2Click()
{
    showCssForm();
}

void TForm1::rb3Click()
{
    showPlainForm();
}

void TForm1::hold(Held held)
{
    m_held = held;
    if (held != Held::Batch)
        m_batch.clear();
    // One picture whose text is held: a batch is several, and a text too
    // long for the box was never made.
    const bool one = held == Held::Picture || held == Held::OlderText;
    const bool any = holdsText();
    m_savePicture->setEnabled(one);
    m_saveOptimized->setEnabled(one);
    m_copySmallest->setEnabled(any);
    m_pictureInfo->setEnabled(any);
    // What was optimised is of the pictures held before.
    m_optimized.reset();
    if (m_run)
        m_run->cancel();
    QByteArrayList types;
    if (one)
        types.append(ImageType);
    for (const EncodedPicture &picture : std::as_const(m_batch))
        types.append(picture.imageType);
    // A copy entry, while it copies something of a picture held.
    for (const CopyEntry &copy : std::as_const(m_copyEntries))
        copy.action->setEnabled(std::any_of(types.cbegin(), types.cend(), copy.takes));
}

QAction *TForm1::guardedAction(const QString &caption, std::function<void()> handler)
{
    auto *action = new QAction(caption, this);
    connect(action, &QAction::triggered, this,
            [this, handler = std::move(handler)] { runGuarded(this, handler); });
    return action;
}

void TForm1::addCopyEntry(const QString &caption, OutputForm form, CopiedLine line,
                          bool (*takes)(const QByteArray &imageType))
{
    QAction *action = guardedAction(caption, [this, form, line] {
        QByteArrayList lines;
        for (const EncodedPicture &picture : heldEncodedPictures())
            lines.append(line(form, picture));
        // One picture's line is copied as it is, not once more; a line that
        // is the held text itself is copied, the text being only lent.
        QByteArray text = lines.size() == 1 ? std::move(lines.first()) : lines.join('\n');
        text.detach();
        MemoView::copyText(text);
    });
    m_copyEntries.append({action, takes});
}

QList<EncodedPicture> TForm1::heldEncodedPictures() const
{
    if (m_held == Held::Batch)
        return m_batch;
    if (!holdsText())
        return {};
    // The text where it is, inside the HTML form: a large one is not copied.
    const QByteArrayView text = EncodedText();
    return {{ImageType, QByteArray::fromRawData(text.data(), text.size()), m_pictureName}};
}

void TForm1::showPictureInfo()
{
    // The length each picture's line has in the text box.
    QList<qint64> shown;
    const QByteArray &text = ui.mmo1->text();
    for (qsizetype start = 0;;) {
        const qsizetype end = text.indexOf('\n', start);
        shown.append((end < 0 ? text.size() : end) - start);
        if (end < 0)
            break;
        start = end + 1;
    }
    QList<HeldPicture> pictures;
    if (m_held == Held::Batch) {
        for (qsizetype i = 0; i < m_batch.size(); ++i) {
            const EncodedPicture &picture = m_batch[i];
            pictures.append({picture.fileName, picture.imageType, picture.encodedText, 0,
                             picture.encodedText.size(), shown.value(i)});
        }
    } else {
        pictures.append({m_pictureName, ImageType, m_htmlForm, m_textStart, EncodedText().size(),
                         shown.value(0)});
    }
    PictureInfoDialog dialog(pictures, this);
    const QPointer<PictureInfoDialog> stillOpen(&dialog);
    // The dialog shows the run's progress itself: a dialog of the run's own
    // would be behind this modal one.
    withOptimizations(
        [stillOpen](const QList<Optimization> &results) {
            if (stillOpen)
                stillOpen->showOptimizations(results);
        },
        false);
    if (m_run) {
        connect(m_run, &OptimizationRun::progressed, &dialog, &PictureInfoDialog::showOptimizing);
        connect(m_run, &OptimizationRun::cancelled, &dialog,
                &PictureInfoDialog::showOptimizingStopped);
    }
    dialog.exec();
    // Closing it stops a run that nothing else waits for.
    if (m_run && m_afterRun.size() == 1)
        m_run->cancel();
}

void TForm1::savePicture()
{
    SavePictureDialog dialog(OutputDir + savedPictureName(ImageType), this);
    const QByteArray fileName = dialog.execute();
    if (fileName.isEmpty())
        return;
    const BusyCursor busy;
    // The text is the encoder's own: it always decodes.
    base64::DecodeError error;
    replaceFile(fileName, base64::decode(EncodedText(), &error), FileReplacement::Target::AsNamed);
}

void TForm1::saveOptimizedPicture()
{
    withOptimizations([this](const QList<Optimization> &results) {
        const OptimizedPicture &result = results.first().sameType;
        SavePictureDialog dialog(
            OutputDir + savedPictureName(result.original ? ImageType : result.subtype), this);
        const QByteArray fileName = dialog.execute();
        if (fileName.isEmpty())
            return;
        const BusyCursor busy;
        if (!result.original) {
            replaceFile(fileName, result.bytes, FileReplacement::Target::AsNamed);
            return;
        }
        // The text is the encoder's own: it always decodes.
        base64::DecodeError error;
        replaceFile(fileName, base64::decode(EncodedText(), &error),
                    FileReplacement::Target::AsNamed);
    });
}

void TForm1::copySmallestDataUris()
{
    withOptimizations([this](const QList<Optimization> &results) {
        const QList<EncodedPicture> pictures = heldEncodedPictures();
        QByteArrayList lines;
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            const EncodedPicture &picture = pictures[i];
            // The text is the encoder's own: it always decodes.
            base64::DecodeError error;
            const QByteArray bytes = results.value(i).smallest.original
                                         ? base64::decode(picture.encodedText, &error)
                                         : QByteArray();
            lines.append(smallestDataUri(results.value(i), bytes, picture.imageType));
        }
        MemoView::copyText(lines.join('\n'));
    });
}

void TForm1::withOptimizations(std::function<void(const QList<Optimization> &)> then, bool progress)
{
    if (m_optimized) {
        then(*m_optimized);
        return;
    }
    m_afterRun.append(std::move(then));
    if (m_run)
        return;
    // Each picture decoded from the text held, on the worker that
    // optimises it: the reader keeps its own share of the text, which may
    // change meanwhile.
    const auto reader = [](const QByteArray &held, qsizetype start, qsizetype length) {
        return [held, start, length] {
            base64::DecodeError error;
            return base64::decode(QByteArrayView(held).sliced(start, length), &error);
        };
    };
    const auto nameOf = [](const QByteArray &fileName) {
        const QString name = QFile::decodeName(fileName);
        return name.isEmpty() ? QStringLiteral("粘贴或拖放的图片")
                              : name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    };
    QList<OptimizationRun::Picture> pictures;
    if (m_held == Held::Batch) {
        for (const EncodedPicture &picture : std::as_const(m_batch))
            pictures.append({nameOf(picture.fileName), base64::decodedLength(picture.encodedText),
                             reader(picture.encodedText, 0, picture.encodedText.size())});
    } else {
        pictures.append({nameOf(m_pictureName), base64::decodedLength(EncodedText()),
                         reader(m_htmlForm, m_textStart, EncodedText().size())});
    }
    auto *run = new OptimizationRun(pictures, this, progress ? 400 : -1);
    m_run = run;
    connect(run, &OptimizationRun::finished, this, [this, run](const QList<Optimization> &done) {
        run->deleteLater();
        m_optimized = done;
        for (const auto &waiting : std::exchange(m_afterRun, {}))
            runGuarded(this, [&waiting, &done] { waiting(done); });
    });
    connect(run, &OptimizationRun::cancelled, this, [this, run] {
        run->deleteLater();
        m_afterRun.clear();
    });
    connect(run, &OptimizationRun::failed, this, [this, run](std::exception_ptr error) {
        run->deleteLater();
        m_afterRun.clear();
        runGuarded(this, [error] { std::rethrow_exception(error); });
    });
}

qsizetype TForm1::heldTextLength() const
{
    return m_held == Held::TooLongText ? m_tooLongText : EncodedText().size();
}

bool TForm1::holdsText() const
{
    return m_held != Held::Nothing && m_held != Held::TooLongText;
}

QByteArrayView TForm1::EncodedText() const
{
    if (!holdsText())
        return {};
    return QByteArrayView(m_htmlForm)
        .sliced(m_textStart, m_htmlForm.size() - m_textStart - htmlFormEnd.size());
}

QByteArray TForm1::composeShown(OutputForm form) const
{
    switch (m_held) {
    case Held::Batch:
        return composeForms(form, m_batch);
    case Held::TooLongText:
        // Every form holds the whole text, which is already too long.
        ui.mmo1->checkFits(m_tooLongText);
        break;
    case Held::Picture:
        if (form == OutputForm::Html)
            return m_htmlForm;
        break;
    case Held::Nothing:
    case Held::OlderText:
        break;
    }
    return composeForm(form, ImageType, EncodedText(), m_pictureName);
}

void TForm1::showSelectedForm()
{
    if (ui.rb1->isChecked())
        publishHtmlForm();
    else if (ui.rb2->isChecked())
        showCssForm();
    else
        showPlainForm();
}

void TForm1::showCssForm()
{
    ui.mmo1->setText(composeShown(OutputForm::Css));
    ui.mmo1->setAccessibleName(ui.rb2->text());
}

void TForm1::showPlainForm()
{
    ui.mmo1->setText(composeShown(OutputForm::Plain));
    ui.mmo1->setAccessibleName(ui.rb3->text());
}

void TForm1::publishHtmlForm(FileReplacement *written)
{
    ui.mmo1->setText(composeShown(OutputForm::Html));
    ui.mmo1->setAccessibleName(ui.rb1->text());
    if (written)
        written->commit();
    else
        replaceFile(previewFile(), ui.mmo1->text());
    if (m_preview)
        m_preview->showFile(previewFile());
}
