#include "converter/unit1.h"

#include "converter/busycursor.h"
#include "converter/errorbox.h"
#include "converter/offeredpicture.h"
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
    m_savePicture = new QAction(QStringLiteral("保存图片…"), this);
    connect(m_savePicture, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { savePicture(); }); });

    m_pictureInfo = new QAction(QStringLiteral("图片信息…"), this);
    connect(m_pictureInfo, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { showPictureInfo(); }); });

    m_copyMarkdown = new QAction(QStringLiteral("复制为 Markdown"), this);
    connect(m_copyMarkdown, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { copyMarkdown(); }); });

    m_copyDataUri = new QAction(QStringLiteral("复制为数据 URI"), this);
    connect(m_copyDataUri, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { copyDataUri(); }); });

    m_copySvgText = new QAction(QStringLiteral("复制为 URL 编码的 SVG"), this);
    connect(m_copySvgText, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { copySvgText(); }); });
    // The text box's menu, all of it, in its order: the box's own entries,
    // the window's ways of copying the pictures, then what it does with them.
    using Entry = MemoView::MenuEntry;
    ui.mmo1->setMenuEntries({{Entry::Kind::Copy},
                             {Entry::Kind::SelectAll},
                             {Entry::Kind::CopyAll},
                             {Entry::Kind::Action, m_copyMarkdown},
                             {Entry::Kind::Action, m_copyDataUri},
                             {Entry::Kind::Action, m_copySvgText},
                             {Entry::Kind::Separator},
                             {Entry::Kind::Action, m_savePicture},
                             {Entry::Kind::Action, m_pictureInfo}});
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
    // its place only once the text box shows the form.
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
    m_copyMarkdown->setEnabled(any);
    m_copyDataUri->setEnabled(any);
    m_pictureInfo->setEnabled(any);
    bool svg = one && isSvgType(ImageType);
    for (const EncodedPicture &picture : std::as_const(m_batch))
        svg = svg || isSvgType(picture.imageType);
    m_copySvgText->setEnabled(svg);
}

void TForm1::copyMarkdown()
{
    MemoView::copyText(composeShown(OutputForm::Markdown));
}

void TForm1::copyDataUri()
{
    MemoView::copyText(composeShown(OutputForm::Uri));
}

// An SVG's data URI as its compact text, or as Base64 where that is
// shorter, a line each; the other pictures of a batch as their Base64 data
// URI.
void TForm1::copySvgText()
{
    QByteArrayList lines;
    for (const EncodedPicture &picture : heldEncodedPictures()) {
        if (isSvgType(picture.imageType)) {
            base64::DecodeError error;
            lines.append(svgDataUri(base64::decode(picture.encodedText, &error)));
        } else {
            lines.append(composeForm(OutputForm::Uri, picture));
        }
    }
    MemoView::copyText(lines.join('\n'));
}

QList<EncodedPicture> TForm1::heldEncodedPictures() const
{
    if (m_held == Held::Batch)
        return m_batch;
    return {{ImageType, EncodedText().toByteArray(), m_pictureName}};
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
    dialog.exec();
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
