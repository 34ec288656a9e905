#ifndef REPLACEFILE_H
#define REPLACEFILE_H

#include "encoding/mimeencoder.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Replaces the file named `path` (the name's bytes as the system takes
// them), all or nothing: the bytes go to a new file in the same directory,
// which commit() renames over the name. A failed or abandoned write leaves
// the earlier file whole, and a symbolic link standing at the name is
// replaced, never written through.
//
// The bytes may be handed over while they are still being produced: a
// large file is then written on a thread of its own as they come, and its
// write-back to disk is started on the way, so that little is left to do
// once the last byte is there.
class FileReplacement final : public MimeEncoder::Sink
{
public:
    // Starts the new file. A failure is kept and thrown by commit(), so
    // that the caller can finish what comes before the write; a name the
    // system cannot take (one with a NUL) is refused before anything is
    // made.
    FileReplacement(const QByteArray &path, qint64 expectedSize);
    // Unless committed: stops writing and removes the new file.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // The first `end` bytes at `data` are final. They must stay where they
    // are until drain() has returned; `data` may differ from call to call
    // only with a drain() between.
    void extend(const char *data, qint64 end) override;
    // Returns once every byte handed over is written, or writing failed.
    void drain() override;
    // Writes what is left, closes the new file and renames it over `path`.
    // Throws FileCreateError naming `path`, with the system's reason.
    void commit();

private:
    void writeInBackground();
    void stopBackground();

    QByteArray m_path;
    QString m_refusal;
    QByteArray m_newName;
    int m_fd = -1;
    int m_error = 0;
    bool m_committed = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const char *m_data = nullptr;
    qint64 m_end = 0;
    qint64 m_written = 0;
    qint64 m_startedWriteBack = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

// Replaces the file at `path` by one holding exactly `data`.
// Throws FileCreateError naming `path`, with the system's reason.
void replaceFile(const QByteArray &path, const QByteArray &data);

// Test seam: the call that writes the new file's bytes, so that a test can
// make a write fail part-way. Null restores ::write.
using WriteCall = long (*)(int fd, const void *buffer, unsigned long count);
void setWriteCallForTesting(WriteCall call);

// Test seam: the call that closes the new file, so that a test can make the
// close fail, as it may where the bytes are only written back then. Null
// restores ::close.
using CloseCall = int (*)(int fd);
void setCloseCallForTesting(CloseCall call);

#endif // REPLACEFILE_H
