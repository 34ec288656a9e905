/*
 * Runs a browser engine page step by step for tests, turning the engine's asynchronous answers
 * into plain return values by spinning the event loop up to a time limit. show() has to come
 * first, since it creates the profile, page and view that the other calls use. load() and
 * showPicture() both go through loadPage(), then poll the page with evaluate() until its pictures
 * are settled.
 */
#include "tests/enginepage.h"

#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

EnginePage::EnginePage() = default;

bool EnginePage::show(const QSize &size)
{
    // Has to precede the first Qt Quick window, which the view brings with it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_profile = std::make_unique<QWebEngineProfile>();
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_view = std::make_unique<QWebEngineView>();
    m_view->setPage(m_page.get());
    m_view->resize(size);
    m_view->show();
    return QTest::qWaitForWindowExposed(m_view.get());
}

EnginePage::~EnginePage()
{
    // The view before its page, the page before its profile.
    m_view.reset();
    m_page.reset();
    m_profile.reset();
}

bool EnginePage::loadPage(const QByteArray &html)
{
    bool finished = false;
    bool ok = false;
    const QMetaObject::Connection done =
        connect(m_page.get(), &QWebEnginePage::loadFinished, this, [&](bool success) {
            finished = true;
            ok = success;
        });
    m_page->setHtml(QString::fromUtf8(html), QUrl(QStringLiteral("file:///")));
    const bool loaded = QTest::qWaitFor([&] { return finished; }, 30000);
    // The lambda writes to this call's locals, so after a timeout a late loadFinished must not
    // reach it.
    disconnect(done);
    return loaded && ok;
}

bool EnginePage::load(const QByteArray &html)
{
    // The page is about to be replaced, so the next showPicture() has to load its own again.
    m_pictureFrame.clear();
    if (!loadPage(html))
        return false;
    // A broken picture is complete with a natural width of 0, so it waits out the limit and gives
    // false; a page without pictures passes at once.
    const bool decoded = QTest::qWaitFor(
        [&] {
            return evaluate(QStringLiteral("Array.from(document.images).every("
                                           "i => i.complete && i.naturalWidth > 0)"))
                .toBool();
        },
        30000);
    QTest::qWait(200);
    return decoded;
}

bool EnginePage::showPicture(const QByteArray &page, const QByteArray &uri)
{
    if (m_pictureFrame != page) {
        if (!loadPage(page))
            return false;
        m_pictureFrame = page;
    }
    // A data URI holds no backslash or line break; a quote is escaped.
    QString quoted = QString::fromLatin1(uri);
    // Backslashes go first: done second, they would double the one put before a quote, and the
    // quote would end the script's string.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    evaluate(
        QStringLiteral("window.pictureShown = null;"
                       "{ const img = document.images[0];"
                       "  img.removeAttribute('src');"
                       "  img.onload = () => img.decode().then(() => window.pictureShown = true,"
                       "                                       () => window.pictureShown = false);"
                       "  img.onerror = () => window.pictureShown = false;"
                       "  img.src = '%1'; } true")
            .arg(quoted));
    QVariant shown;
    const bool answered = QTest::qWaitFor(
        [&] {
            shown = evaluate(QStringLiteral("window.pictureShown"));
            // Null means no answer yet, whether the script's own null or an evaluate() that timed
            // out.
            return !shown.isNull();
        },
        30000);
    // Painted once more after that.
    QTest::qWait(200);
    return answered && shown.toBool();
}

QVariant EnginePage::evaluate(const QString &script)
{
    // Shared with the callback, which may still run after the wait below has given up.
    auto result = std::make_shared<std::pair<bool, QVariant>>();
    m_page->runJavaScript(script, [result](const QVariant &value) { *result = {true, value}; });
    if (!QTest::qWaitFor([&] { return result->first; }, 10000))
        return {};
    return result->second;
}

QImage EnginePage::rendered() const
{
    return m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
