#include "webbrowser.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

WebBrowser::WebBrowser(QWidget *parent)
    : QWebEngineView(parent)
    , m_profile(new QWebEngineProfile) // no storage name: off the record
{
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    auto *page = new QWebEnginePage(m_profile, this);
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    setPage(page);
    setContextMenuPolicy(Qt::NoContextMenu);
}

WebBrowser::~WebBrowser()
{
    // A profile must outlive its pages.
    delete page();
    delete m_profile;
}

QUrl WebBrowser::fileUrl(const QByteArray &path)
{
    QByteArray clean = path;
    while (clean.startsWith("//"))
        clean.remove(0, 1);
    // Percent-encoded from the name's bytes, so that a name that is not
    // valid UTF-8 still points at the right file.
    return QUrl::fromEncoded("file://" + clean.toPercentEncoding("/"), QUrl::StrictMode);
}

void WebBrowser::navigate(const QByteArray &path)
{
    const QUrl url = fileUrl(path);
    emit navigateRequested(url);
    load(url);
}
