#ifndef PICTUREFILE_H
#define PICTUREFILE_H

#include "encoding/mimeencoder.h"

#include <QByteArray>
#include <QString>

// A file opened for reading, closed when this object goes. The window
// takes only regular files: a FIFO, device, socket or directory would
// block, never end, or has no bytes of its own to encode. Scripts read
// pipes and devices as streams too, as cat does.
class PictureFile final : public MimeEncoder::Source
{
public:
    enum class Accepts { RegularFiles, Streams };

    // Opens the file the system knows by the bytes of `name`; its errors
    // call it `shownName`. Throws FileOpenError with that name and the
    // system's reason, or with why the name cannot be a file's.
    PictureFile(const QByteArray &name, const QString &shownName,
                Accepts accepts = Accepts::RegularFiles);
    // The file at `path`, as the errors call it.
    explicit PictureFile(const QString &path);
    ~PictureFile();
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;

    const QString &path() const { return m_path; }
    // A regular file, which can be read again from its start.
    bool isRegular() const { return m_regular; }
    // The size the system reported at the open, only a hint: files under
    // /proc report 0, and a file can grow or shrink while it is read.
    qint64 sizeHint() const override { return m_sizeHint; }

    // Reads up to `size` bytes into `buffer`; 0 at the end of the file.
    // Throws FileReadError.
    qsizetype read(char *buffer, qsizetype size) override;
    // Reads up to `size` bytes at `offset` of a regular file into `buffer`,
    // where read() has got to staying where it is; 0 at or past its end.
    // Throws FileReadError.
    qsizetype readAt(qint64 offset, char *buffer, qsizetype size);

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_sizeHint = 0;
    bool m_regular = false;
};

#endif // PICTUREFILE_H
