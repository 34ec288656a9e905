#ifndef WEBBROWSER_H
#define WEBBROWSER_H

#include <QWebEngineView>

class QWebEngineProfile;

// The embedded browser. It runs off the record (nothing of it is stored
// under the user's home) and runs no script: it only ever shows our own
// preview file.
class WebBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    explicit WebBrowser(QWidget *parent = nullptr);
    ~WebBrowser() override;

    // Starts showing the local file named `path` (the name's bytes as the
    // system takes them) and returns at once.
    void navigate(const QByteArray &path);

    // The file URL for a local path; "//a.htm" means "/a.htm", not a host.
    static QUrl fileUrl(const QByteArray &path);

signals:
    // Emitted by navigate(), before the page starts to load.
    void navigateRequested(const QUrl &url);

private:
    QWebEngineProfile *m_profile;
};

#endif // WEBBROWSER_H
