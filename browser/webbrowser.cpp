#include "webbrowser.h"

#include <QUrl>
#include <QVBoxLayout>

#include <dlfcn.h>

namespace {

QtMessageHandler messagesAfterStart = nullptr;

// The engine is loaded after the application object on purpose, and draws
// without OpenGL: its warnings that it should have been set up before the
// application object do not apply.
void dropLateStartWarnings(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    static const QLatin1String lateStart[] = {
        QLatin1String("Qt WebEngine seems to be initialized from a plugin"),
        QLatin1String("QtWebEngineQuick::initialize() called with QCoreApplication"),
        QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set")};
    for (const QLatin1String &warning : lateStart) {
        if (type == QtWarningMsg && message.startsWith(warning))
            return;
    }
    messagesAfterStart(type, context, message);
}

// Loaded once and never unloaded: the engine cannot start twice in one
// process.
CreateBrowserEngine engineFactory()
{
    static const CreateBrowserEngine create = []() -> CreateBrowserEngine {
        // Found through the program's run path: beside the program in the
        // build tree, in its own library folder once installed.
        void *module = ::dlopen("qorvel-tessaline-browser.so", RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            qWarning("cannot load the browser: %s", ::dlerror());
            return nullptr;
        }
        return reinterpret_cast<CreateBrowserEngine>(::dlsym(module, createBrowserEngineSymbol));
    }();
    return create;
}

} // namespace

WebBrowser::WebBrowser(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebBrowser::~WebBrowser() = default;

bool WebBrowser::bringEngineToLife()
{
    if (m_engine)
        return true;
    messagesAfterStart = qInstallMessageHandler(dropLateStartWarnings);
    const CreateBrowserEngine create = engineFactory();
    if (create)
        m_engine.reset(create(this, this));
    qInstallMessageHandler(messagesAfterStart);
    if (!m_engine)
        return false;
    layout()->addWidget(m_engine->view());
    setFocusProxy(m_engine->view());
    return true;
}

void WebBrowser::start()
{
    if (!m_engine && bringEngineToLife())
        m_engine->warmUp();
}

QWidget *WebBrowser::view() const
{
    return m_engine ? m_engine->view() : nullptr;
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
    if (bringEngineToLife())
        m_engine->load(url);
}

void WebBrowser::engineLoadStarted()
{
    emit loadStarted();
}

void WebBrowser::engineWarmedUp()
{
    emit warmedUp();
}
