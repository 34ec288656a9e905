#ifndef BROWSERENGINE_H
#define BROWSERENGINE_H

class QUrl;
class QWidget;

// The web engine behind the preview's browser, wb1. It lives in a module of
// its own, loaded once the converter window is on screen: the engine's
// libraries take longer to load than the whole converter window takes to
// appear, and nothing needs them before a picture is chosen.
class BrowserEngine
{
public:
    // What the engine tells wb1; wb1 implements it.
    class Host
    {
    public:
        // A page asked for with load() begins to load.
        virtual void engineLoadStarted() = 0;
        // The engine has loaded a page of its own, out of sight, and is
        // ready for the first picture.
        virtual void engineWarmedUp() = 0;

    protected:
        ~Host() = default;
    };

    virtual ~BrowserEngine() = default;

    // The engine's view, a child of the widget given at creation.
    virtual QWidget *view() const = 0;
    // Loads a local page of its own out of sight, which starts what the
    // first page would otherwise wait for; engineLoadStarted() never
    // follows it.
    virtual void warmUp() = 0;
    // Starts loading `url` and returns at once; during a warm-up, as soon
    // as that is over.
    virtual void load(const QUrl &url) = 0;
};

// The module's one entry point, by this name.
using CreateBrowserEngine = BrowserEngine *(*)(BrowserEngine::Host *host, QWidget *parent);
inline constexpr char createBrowserEngineSymbol[] = "tessalineCreateBrowserEngine";

#endif // BROWSERENGINE_H
