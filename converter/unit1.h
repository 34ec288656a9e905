#ifndef UNIT1_H
#define UNIT1_H

// The converter window, the program's main window. It holds OutputDir and
// what it holds of the pictures converted so far (Held: one picture's HTML
// form, whose Base64 is EncodedText(); a batch; ...), and sets the
// program-wide ImageType; mmo1 holds the text shown. Opening a picture
// reads and encodes it, shows the
// HTML form, writes it to the preview file "a.htm" in the start-up
// directory and asks the preview window (TForm2) to show that file. The
// option buttons switch the text box between the HTML form, the CSS form
// and the bare Base64 text; only the HTML form is written and previewed.
// A picture may also come by drop or paste, as a file, as picture data or
// as text that holds one (a data URI or bare Base64), which convert it just
// as the dialog does; "批量打开图片转换" converts several at once, one line
// each. The text box's menu saves the current picture's bytes to a file,
// tells what each picture is and costs inlined, and copies the pictures
// in each form the table of forms gives an entry, and an SVG as
// URL-encoded text.

#include "converter/ui_unit1.h"
#include "encoding/mimeencoder.h"
#include "forms/outputforms.h"
#include "messages/texterrors.h"
#include "optimizer/optimizer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <functional>

class FileReplacement;
struct OfferedPicture;
class OpenPictureDialog;
class OptimizationRun;
class QAction;
class TForm2;

// The last picture's type: its file name's extension without the dot, the
// type a data URI names, or the one picture data or bare Base64 shows.
// Program-wide and empty at start; the converter window sets it.
extern QByteArray ImageType;

class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The window that shows the preview file.
    void setPreviewWindow(TForm2 *preview);

    // OutputDir: the start-up directory followed by "/", as the system
    // names it.
    const QByteArray &startDirectory() const { return OutputDir; }
    // A copy of EncodedText(), and its length, known also of a text too
    // long for the box, which was never made.
    QByteArray heldText() const { return EncodedText().toByteArray(); }
    qsizetype heldTextLength() const;
    QByteArray previewFile() const { return OutputDir + "a.htm"; }

    // Converts a picture file exactly as when it is chosen in the dialog,
    // which opens on it next time. `fileName` may be the name's bytes as
    // the system takes them; a relative one is opened as it is, from the
    // start-up directory, and named in errors from there.
    // Throws the platform's errors; the window's handlers show them.
    void openPicture(const QString &fileName);
    void openPicture(const QByteArray &fileName);
    // Converts several picture files as one batch, exactly as when they are
    // chosen with "批量打开图片转换"; none may be missing.
    // Throws the platform's errors; the window's handlers show them.
    void openPictures(const QStringList &fileNames);
    void openPictures(const QByteArrayList &fileNames);
    // Converts the picture a pasted or dropped text holds (a data URI, a
    // snippet around one, or bare Base64), as a file with its bytes would
    // be. A text that holds none is refused with TextError, naming it as
    // `subject` says, and one too long for the text box with
    // MemoCapacityError, before anything changes.
    void openText(const QByteArray &text, const TextSubject &subject = TextSubject::pasted());

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Where a picture's bytes come from. A file takes its type before it
    // is read, as the design has it: a failed read, or a text too long for
    // the box, leaves the new type behind. A picture held in memory (picture
    // data, a text's picture) changes nothing unless it is taken whole.
    enum class Origin { File, Memory };

    // What the window holds of the pictures converted so far.
    enum class Held {
        // None yet: every form is built from ImageType and no text.
        Nothing,
        // One picture, its HTML form whole, built with ImageType.
        Picture,
        // A file's type was taken, then reading it failed: ImageType
        // stands beside the text of the picture before.
        OlderText,
        // One picture whose text was too long for the box, and was never
        // made: only its length is known.
        TooLongText,
        // Several pictures, one line each.
        Batch,
    };

    void FormCreate();
    OpenPictureDialog *pictureDialog();
    // A name given relative to the start-up directory, made whole.
    QByteArray fullName(const QByteArray &fileName) const;
    void btn1Click();
    void btn2Click();
    void paste();
    void takeOffered(const OfferedPicture &offered, const TextSubject &subject);
    void rb1Click();
    void rb2Click();
    void rb3Click();
    void savePicture();
    void saveOptimizedPicture();
    void copySmallestDataUris();
    void showPictureInfo();
    // Calls `then` with each held picture's optimisation, in order: at
    // once when they were made before, else once a run off this thread has
    // made them, `progress` saying whether the run shows its own progress
    // dialog. Not called if the run is cancelled, fails, or what is held
    // changes first.
    void withOptimizations(std::function<void(const QList<Optimization> &)> then,
                           bool progress = true);
    // An action whose handler's failures show in the error box.
    QAction *guardedAction(const QString &caption, std::function<void()> handler);
    // What a copy entry copies of one picture held: its line in `form`.
    using CopiedLine = std::function<QByteArray(OutputForm form, const EncodedPicture &picture)>;
    // Adds to the text box's menu an entry that copies each picture held,
    // a line each, as `line` makes it; enabled while a picture is held of
    // a type it `takes`.
    void addCopyEntry(const QString &caption, OutputForm form, CopiedLine line,
                      bool (*takes)(const QByteArray &imageType));
    // What is held, as pictures: the batch's, or the one picture's, whose
    // text stays where it is held: valid until what is held changes.
    QList<EncodedPicture> heldEncodedPictures() const;
    // Every single picture's road: the capacity check, the encoding, "a.htm"
    // written alongside, the text box and the preview.
    // `fileName` names a file's picture in the Markdown form.
    void convert(MimeEncoder::Source &source, const QByteArray &imageType, Origin origin,
                 const QByteArray &fileName = {});
    // `written` already holds the form, when it was written while encoded.
    void publishHtmlForm(FileReplacement *written = nullptr);
    void showCssForm();
    void showPlainForm();
    void showSelectedForm();
    QByteArray composeShown(OutputForm form) const;
    // The last picture's Base64 text, kept inside its HTML form; empty
    // while no text is held (holdsText()).
    QByteArrayView EncodedText() const;
    bool holdsText() const;
    void hold(Held held);

    Ui::TForm1 ui;
    OpenPictureDialog *dlgOpenPic1;
    MimeEncoder idncdrm1;
    QPointer<TForm2> m_preview;

    QByteArray OutputDir;
    Held m_held = Held::Nothing;
    // The HTML form of the last picture, encoded straight into it, so that a
    // large picture costs no copy of its text: EncodedText() is the part
    // from m_textStart to the form's end.
    QByteArray m_htmlForm;
    qsizetype m_textStart = 0;
    // The file the picture came from, for the Markdown form; empty for one
    // from memory.
    QByteArray m_pictureName;
    // TooLongText: the length of the text that was never made.
    qsizetype m_tooLongText = 0;
    // Batch: the pictures, in order.
    QList<EncodedPicture> m_batch;
    // The text box's menu: "保存图片…", "图片信息…", and the copy entries,
    // in their order.
    QAction *m_savePicture;
    QAction *m_saveOptimized;
    QAction *m_copySmallest;
    QAction *m_pictureInfo;
    // The optimisations of what is held, once made; the run making them,
    // and what waits for it.
    std::optional<QList<Optimization>> m_optimized;
    QPointer<OptimizationRun> m_run;
    QList<std::function<void(const QList<Optimization> &)>> m_afterRun;
    struct CopyEntry
    {
        QAction *action;
        bool (*takes)(const QByteArray &imageType);
    };
    QList<CopyEntry> m_copyEntries;
};

extern TForm1 *Form1;

#endif // UNIT1_H
