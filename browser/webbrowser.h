#ifndef WEBBROWSER_H
#define WEBBROWSER_H

#include "browser/browserengine.h"
#include "messages/errors.h"

#include <QWidget>

#include <memory>

class QUrl;

// The embedded browser, wb1. Its engine runs off the record (nothing of it
// is stored under the user's home) and runs no script: it only ever shows
// our own preview file. The engine comes to life on start(), which the
// program calls as soon as the converter window is painted, or on the first
// navigate(), whichever comes first.
//
// The engine runs in this process, and some of its failures at start end
// the process outright. Those that can be foreseen (run as root with its
// sandbox on; its module missing or broken) keep it from starting at all:
// the browser then shows nothing, and the first navigate() says why.
class WebBrowser : public QWidget, private BrowserEngine::Host
{
    Q_OBJECT

public:
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    // Brings the engine to life and gets it ready for the first page, out
    // of sight; does nothing once the engine lives.
    void start();
    bool isStarted() const { return m_engine != nullptr; }

    // Starts showing the local file named `path` (the name's bytes as the
    // system takes them) and returns at once. When the engine cannot run,
    // the first call throws PreviewUnavailableError saying why, and later
    // ones do nothing.
    void navigate(const QByteArray &path);

    // Why an engine would end this process at its start, or empty: it
    // refuses to run as root with its sandbox on, unless the sandbox is
    // turned off by the environment variable or by the engine's own flags.
    static QString refusalAsRoot(bool root, bool sandboxSwitchSet, const QByteArray &engineFlags);

    // The file URL for a local path; "//a.htm" means "/a.htm", not a host.
    static QUrl fileUrl(const QByteArray &path);

    // The engine's view; null until the engine lives.
    QWidget *view() const;

signals:
    // Emitted by navigate(), before the page starts to load.
    void navigateRequested(const QUrl &url);
    // A page asked for with navigate() begins to load.
    void loadStarted();
    // The engine is ready for the first page.
    void warmedUp();

private:
    bool bringEngineToLife();
    void engineLoadStarted() override;
    void engineWarmedUp() override;

    std::unique_ptr<BrowserEngine> m_engine;
    // Why the engine cannot run, once that is known; told only once.
    QString m_unavailable;
    bool m_told = false;
};

#endif // WEBBROWSER_H
