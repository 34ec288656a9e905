#include "browser/webbrowser.h"

#include <QScopeGuard>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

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

struct Factory
{
    CreateBrowserEngine create = nullptr;
    QString failure;
};

// Loaded once and never unloaded: the engine cannot start twice in one
// process.
const Factory &engineFactory()
{
    static const Factory factory = [] {
        Factory loaded;
        // Found through the program's run path: beside the program in the
        // build tree, in its own library folder once installed.
        void *module = ::dlopen("qorvel-tessaline-browser.so", RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            loaded.failure = QStringLiteral("the browser module cannot be loaded (%1)")
                                 .arg(QString::fromLocal8Bit(::dlerror()));
            return loaded;
        }
        loaded.create =
            reinterpret_cast<CreateBrowserEngine>(::dlsym(module, createBrowserEngineSymbol));
        if (!loaded.create)
            loaded.failure = QStringLiteral("the browser module has no entry point %1")
                                 .arg(QLatin1String(createBrowserEngineSymbol));
        return loaded;
    }();
    return factory;
}

} // namespace

WebBrowser::WebBrowser(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebBrowser::~WebBrowser() = default;

QString WebBrowser::refusalAsRoot(bool root, bool sandboxSwitchSet, const QByteArray &engineFlags)
{
    if (!root || sandboxSwitchSet || engineFlags.split(' ').contains("--no-sandbox"))
        return {};
    return QStringLiteral("the browser cannot run as root without QTWEBENGINE_DISABLE_SANDBOX=1");
}

bool WebBrowser::bringEngineToLife()
{
    if (m_engine)
        return true;
    if (!m_unavailable.isEmpty())
        return false;
    // The engine reads the same environment, any value of the switch
    // turning the sandbox off.
    m_unavailable = refusalAsRoot(::geteuid() == 0 || ::getuid() == 0,
                                  qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                                  qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (!m_unavailable.isEmpty())
        return false;
    const Factory &factory = engineFactory();
    if (!factory.create) {
        m_unavailable = factory.failure;
        return false;
    }
    messagesAfterStart = qInstallMessageHandler(dropLateStartWarnings);
    const auto restoreMessages = qScopeGuard([] { qInstallMessageHandler(messagesAfterStart); });
    try {
        m_engine.reset(factory.create(this, this));
    } catch (const std::exception &error) {
        m_unavailable = QString::fromLocal8Bit(error.what());
        return false;
    }
    if (!m_engine) {
        m_unavailable = QStringLiteral("the browser's engine did not start");
        return false;
    }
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
    if (bringEngineToLife()) {
        m_engine->load(url);
        return;
    }
    if (std::exchange(m_told, true))
        return;
    const PreviewUnavailableError unavailable(m_unavailable);
    // Also for whoever started the program from a terminal.
    qWarning("%s", qPrintable(unavailable.message()));
    throw unavailable;
}

void WebBrowser::engineLoadStarted()
{
    emit loadStarted();
}

void WebBrowser::engineWarmedUp()
{
    emit warmedUp();
}
