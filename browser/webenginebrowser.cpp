#include "browser/webenginebrowser.h"

#include <QOpenGLContext>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

WebEngineBrowser::WebEngineBrowser(Host *host, QWidget *parent)
    : m_host(host)
{
    // The engine reads the format of a shared OpenGL context as it starts,
    // which an application that loads it late has not made yet.
    if (!QOpenGLContext::globalShareContext())
        QtWebEngineQuick::initialize();
    // Qt Quick's own software renderer, and the engine's software
    // compositor with it: the preview shows one picture, and where OpenGL
    // is itself a software rasteriser (Mesa's llvmpipe), its contexts and
    // shader compiles kept the first preview waiting (bench_first_preview;
    // bench/README.md).
    // Set once per process: the scene graph refuses it once it runs.
    static const bool softwareSceneGraph = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(softwareSceneGraph);
    m_profile = std::make_unique<QWebEngineProfile>(); // no storage name: off the record
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    m_view = std::make_unique<QWebEngineView>(parent);
    m_view->setPage(m_page.get());
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(m_view.get(), &QWebEngineView::loadStarted, m_view.get(), [this] {
        if (m_loadRequested)
            m_host->engineLoadStarted();
    });
    QObject::connect(m_view.get(), &QWebEngineView::loadFinished, m_view.get(), [this] {
        if (m_warmingUp)
            warmUpFinished();
    });
}

WebEngineBrowser::~WebEngineBrowser() = default;

QWidget *WebEngineBrowser::view() const
{
    return m_view.get();
}

void WebEngineBrowser::warmUp()
{
    if (m_loadRequested)
        return;
    m_warmingUp = true;
    // The root folder's listing: read, never written, and a local file like
    // the preview file, so that the preview file's page keeps the renderer
    // it starts. A page of our own text would be of another site, and the
    // preview file would wait for a renderer of its own after all.
    m_page->load(QUrl(QStringLiteral("file:///")));
}

void WebEngineBrowser::warmUpFinished()
{
    m_warmingUp = false;
    m_host->engineWarmedUp();
    if (!m_waiting.isEmpty())
        load(std::exchange(m_waiting, QUrl()));
}

void WebEngineBrowser::load(const QUrl &url)
{
    // The warm-up's own load signals come before the first real load
    // starts, so none of them is taken for it.
    if (m_warmingUp) {
        m_waiting = url;
        return;
    }
    m_loadRequested = true;
    m_view->load(url);
}

extern "C" Q_DECL_EXPORT BrowserEngine *tessalineCreateBrowserEngine(BrowserEngine::Host *host,
                                                                     QWidget *parent)
{
    return new WebEngineBrowser(host, parent);
}
