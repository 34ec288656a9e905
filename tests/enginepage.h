#ifndef ENGINEPAGE_H
#define ENGINEPAGE_H

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariant>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// A page of the preview's engine in a view of its own, drawn as the
// preview draws it (Qt Quick's software renderer), for the suites that
// read what the engine makes of a page.
class EnginePage : public QObject
{
    Q_OBJECT

public:
    EnginePage();
    ~EnginePage() override;

    // Shows the view at `size`; false when it never shows.
    bool show(const QSize &size);

    // Loads `html` and waits until every picture on it is decoded, and
    // painted once more after that.
    bool load(const QByteArray &html);
    // Shows `uri` as the one picture of `page` (which holds one <img>),
    // loading the page only the first time: a page's load costs the engine
    // most of a second, a picture's a few milliseconds. Waits as load()
    // waits.
    bool showPicture(const QByteArray &page, const QByteArray &uri);
    // The script's value; invalid when the page does not answer.
    QVariant evaluate(const QString &script);
    // The view as drawn.
    QImage rendered() const;

private:
    bool loadPage(const QByteArray &html);

    // The page showPicture() has loaded, if it is still the one shown.
    QByteArray m_pictureFrame;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    std::unique_ptr<QWebEngineView> m_view;
};

#endif // ENGINEPAGE_H
