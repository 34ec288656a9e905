#ifndef REPLACEFILE_H
#define REPLACEFILE_H

#include "encoding/mimeencoder.h"

#include <QByteArray>

#include <memory>

// Writes the file named `path` (the name's bytes as the system takes them)
// all or nothing: the bytes go to a new file in the same directory, made
// without a name where the file system allows it, which commit() names only
// when it is whole. A failed or abandoned write leaves the earlier file as
// it was, and a program killed meanwhile leaves nothing behind: an unnamed
// file goes with it, and a named one is removed on SIGINT, SIGTERM and
// SIGHUP.
//
// The bytes may be handed over while they are still being produced: a
// large file is then written on a thread of its own as they come, and its
// write-back to disk is started on the way, so that little is left to do
// once the last byte is there. Once a write has failed, nothing more is
// written, and the next call says so.
class FileReplacement final : public MimeEncoder::Sink
{
public:
    // How the name is taken.
    enum class Target {
        // The name itself is replaced, whatever stands there: a symbolic
        // link in its place is replaced, never written through. For
        // "a.htm", which nobody named.
        Replaced,
        // As a shell's ">" takes a name a user gave: through symbolic
        // links; a device, a pipe or anything else that is not a regular
        // file is written into; a regular file the user may not write is
        // refused, as ">" refuses it. A regular file is replaced whole when
        // the new one can be all it was: its owner and group, its extended
        // attributes and ACL, its mode. Otherwise (other hard links, an
        // owner or attribute the user may not give a new file, as for
        // another's file in a sticky folder, a folder where the user may
        // not make one) it keeps its identity and is written over in place,
        // but only at commit(), from the whole of the bytes held until then
        // in a new file: beside it, or in the temporary folder where its
        // own takes none.
        AsNamed,
    };

    // Starts the new file. A failure is kept and thrown by commit(), so
    // that the caller can finish what comes before the write, or by
    // throwFailure() for one that would stop at once; a name the system
    // cannot take (one with a NUL) is refused before anything is made. A
    // pipe as the target may wait here for its reader, as ">" does.
    FileReplacement(const QByteArray &path, qint64 expectedSize, Target target = Target::Replaced);
    // Unless committed: stops writing and removes the new file.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // The first `end` bytes at `data` are final. They must stay where they
    // are until drain() has returned; `data` may differ from call to call
    // only with a drain() between. Throws FileWriteError once a write of
    // those before has failed.
    void extend(const char *data, qint64 end) override;
    // Returns once every byte handed over is written, or writing failed.
    void drain() override;
    // Writes `size` bytes at `data` after those before, at once: for bytes
    // that come a piece at a time and are not kept. Not with extend().
    // Throws FileWriteError when this write, or one before, failed.
    void write(const char *data, qsizetype size);
    // Throws what commit() would for the failures so far, if any.
    void throwFailure() const;
    // Whether the bytes go straight to the target, a device or a pipe,
    // where nothing written can be taken back.
    bool writesDirectly() const;
    // Writes what is left, closes the new file and puts it in place, or
    // writes it over the target. Throws FileCreateError naming `path`,
    // with the system's reason, when the file could not be made or put in
    // place, or FileWriteError when its bytes could not be written.
    void commit();

private:
    class Private;
    const std::unique_ptr<Private> d;
};

// Writes exactly `data` to the file at `path`, as FileReplacement does.
// Throws FileCreateError or FileWriteError naming `path`.
void replaceFile(const QByteArray &path, const QByteArray &data,
                 FileReplacement::Target target = FileReplacement::Target::Replaced);

// Test seam: the call that writes the new file's bytes, so that a test can
// make a write fail part-way. Null restores ::write.
using WriteCall = long (*)(int fd, const void *buffer, unsigned long count);
void setWriteCallForTesting(WriteCall call);

// Test seam: the call that closes the new file, so that a test can make the
// close fail, as it may where the bytes are only written back then. Null
// restores ::close.
using CloseCall = int (*)(int fd);
void setCloseCallForTesting(CloseCall call);

// Test seam: whether new files are made without a name, where the file
// system allows it (the default), or always named, as where it does not.
void setUnnamedFilesForTesting(bool allowed);

#endif // REPLACEFILE_H
