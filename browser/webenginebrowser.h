#ifndef WEBENGINEBROWSER_H
#define WEBENGINEBROWSER_H

#include "browser/browserengine.h"

#include <QUrl>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// wb1's engine, built as a module of its own: Qt WebEngine with a profile
// of its own that keeps nothing on disk, one page with scripts and plugins
// off, and a view of it. Declared in this order so that the view goes
// before its page and the page before its profile.
class WebEngineBrowser : public BrowserEngine
{
public:
    WebEngineBrowser(Host *host, QWidget *parent);
    ~WebEngineBrowser() override;
    WebEngineBrowser(const WebEngineBrowser &) = delete;
    WebEngineBrowser &operator=(const WebEngineBrowser &) = delete;

    QWidget *view() const override;
    void warmUp() override;
    void load(const QUrl &url) override;

private:
    void warmUpFinished();

    Host *const m_host;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    std::unique_ptr<QWebEngineView> m_view;
    bool m_warmingUp = false;
    bool m_loadRequested = false;
    QUrl m_waiting;
};

#endif // WEBENGINEBROWSER_H
