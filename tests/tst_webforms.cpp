#include "browser/webbrowser.h"
#include "converter/unit1.h"
#include "forms/outputforms.h"
#include "forms/svgtext.h"
#include "preview/unit2.h"
#include "tests/enginepage.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

namespace {

const QSize pageSize(720, 420);

// The same picture four ways, as a page puts a data URI: an <img>'s src,
// its srcset, a CSS background in a rule and a Markdown-like link's target
// is not a page's, so the three a browser reads.
QByteArray pageOf(const QByteArray &uri, const QSize &size)
{
    const QByteArray width = QByteArray::number(size.width());
    const QByteArray height = QByteArray::number(size.height());
    return "<!DOCTYPE html><html><head><style>body{margin:0;background:#fff}"
           "img,div{display:block;width:" +
           width + "px;height:" + height + "px}.b{background-image:url(\"" + uri +
           "\");background-size:100% 100%}</style></head><body>"
           "<img src=\"" +
           uri + "\"><img srcset=\"" + uri + " 1x\"><div class=\"b\"></div></body></html>";
}

} // namespace

// What the preview's engine makes of the program's web forms: an SVG's
// compact text shows exactly as its Base64 does, an SVG file's preview
// shows its picture, and a CSS rule per file is a stylesheet.
class TestWebForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void svgTextShowsAsItsBase64_data();
    void svgTextShowsAsItsBase64();
    void cssRulesAreAStylesheet();
    void anSvgFilesPreviewShowsIt();

private:
    bool load(const QByteArray &html);
    QVariant evaluate(const QString &script);
    QImage rendered();

    EnginePage m_engine;
};

void TestWebForms::initTestCase()
{
    QVERIFY(m_engine.show(pageSize));
}

bool TestWebForms::load(const QByteArray &html)
{
    return m_engine.load(html);
}

QVariant TestWebForms::evaluate(const QString &script)
{
    return m_engine.evaluate(script);
}

QImage TestWebForms::rendered()
{
    return m_engine.rendered();
}

void TestWebForms::svgTextShowsAsItsBase64_data()
{
    QTest::addColumn<QByteArray>("svg");
    const QDir set(QStringLiteral(TESSALINE_SVG_SET));
    for (const QString &name : set.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QTest::newRow(qPrintable(name)) << fileContent(set.filePath(name));
    }
}

// Pixel for pixel, in an <img>, a srcset and a CSS background.
void TestWebForms::svgTextShowsAsItsBase64()
{
    QFETCH(QByteArray, svg);
    const QSize size(220, 130);
    const QByteArray base64 = composeForm(OutputForm::Uri, "svg", svg.toBase64());
    const QByteArray text = svgTextDataUri(svg);
    QVERIFY(text.size() < base64.size() || svg.contains("<!DOCTYPE svg ["));

    QVERIFY(load(pageOf(base64, size)));
    const QImage expected = rendered();
    QVERIFY(load(pageOf(text, size)));
    const QImage actual = rendered();
    QCOMPARE(actual.size(), expected.size());
    // Something was drawn: not the page's white alone.
    const QImage blank(expected.size(), QImage::Format_RGB32);
    QVERIFY(expected != [&] {
        QImage white = blank;
        white.fill(Qt::white);
        return white;
    }());
    if (actual != expected) {
        actual.save(QDir::temp().filePath(
            QStringLiteral("svgtext-actual-%1.png").arg(QTest::currentDataTag())));
        expected.save(QDir::temp().filePath(
            QStringLiteral("svgtext-expected-%1.png").arg(QTest::currentDataTag())));
        QFAIL("the compact text renders otherwise than its Base64");
    }
}

// Each rule parses, and selects the class its file's name is: a page sets
// the name itself, unescaped, on an element and finds the picture behind it.
void TestWebForms::cssRulesAreAStylesheet()
{
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwA"
                               "EhQGAhKmMIQAAAABJRU5ErkJggg==");
    const QStringList names = {
        QStringLiteral("/icons/home.svg"),
        QStringLiteral("2x.png"),
        QStringLiteral("-1.png"),
        QStringLiteral("-.png"),
        QStringLiteral("--x.png"),
        QStringLiteral("my icon.v2 (1)!.png"),
        QStringLiteral("a\"b'{c}\\d;e:f.svg"),
        QStringLiteral("tab\there.png"),
        QStringLiteral("图标 一.png"),
        QStringLiteral("#id,x>y~z+w*[v].gif"),
        QStringLiteral(".png"),
    };
    QByteArray rules;
    QByteArray elements;
    QStringList classes;
    for (const QString &name : names) {
        rules += composeForm(OutputForm::CssRule, "png", png.toBase64(), name.toUtf8()) + '\n';
        QString stem = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        stem.truncate(stem.lastIndexOf(QLatin1Char('.')));
        classes << (stem.isEmpty() ? QStringLiteral("picture") : stem);
        elements += "<div></div>";
    }
    QVERIFY(load("<!DOCTYPE html><html><head><style>" + rules + "</style></head><body>" + elements +
                 "</body></html>"));
    QCOMPARE(evaluate(QStringLiteral("document.styleSheets[0].cssRules.length")).toInt(),
             names.size());
    for (qsizetype i = 0; i < classes.size(); ++i) {
        // The parser's own reading of the selector is the name's class.
        const QString name = QString::fromLatin1(QUrl::toPercentEncoding(classes[i]));
        const QString script =
            QStringLiteral("document.styleSheets[0].cssRules[%1].selectorText === "
                           "'.' + CSS.escape(decodeURIComponent('%2'))")
                .arg(i)
                .arg(name);
        QVERIFY2(evaluate(script).toBool(), qPrintable(classes[i]));
        // And an element of that class shows the picture, where a class
        // attribute can name it: one without spaces.
        if (classes[i].contains(QLatin1Char(' ')) || classes[i].contains(QLatin1Char('\t')))
            continue;
        const QString background =
            evaluate(QStringLiteral("(() => { const d = document.querySelectorAll('div')[%1];"
                                    " d.className = decodeURIComponent('%2');"
                                    " return getComputedStyle(d).backgroundImage; })()")
                         .arg(i)
                         .arg(name))
                .toString();
        QVERIFY2(background.startsWith(QStringLiteral("url(\"data:image/png;base64,")),
                 qPrintable(classes[i] + QStringLiteral(": ") + background));
    }
}

// A red square named .svg shows red in the preview window.
void TestWebForms::anSvgFilesPreviewShowsIt()
{
    ConverterWindows w;
    const QString svg =
        w.picture(QStringLiteral("square.SVG"),
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                  "<rect width=\"40\" height=\"40\" fill=\"#ff0000\"/></svg>");
    w.form1()->openPicture(svg);
    QTRY_VERIFY_WITH_TIMEOUT(w.form2()->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pageHtml(w.wb1()).contains(QStringLiteral("data:image/svg+xml;")),
                             30000);
    // The page's body keeps its margin of 8 pixels.
    const auto middle = [&w] { return w.wb1()->view()->grab().toImage().pixelColor(28, 28); };
    QTRY_COMPARE_WITH_TIMEOUT(middle(), QColor(Qt::red), 30000);
}

QTEST_MAIN(TestWebForms)
#include "tst_webforms.moc"
