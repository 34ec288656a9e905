#include "browser/webbrowser.h"
#include "converter/unit1.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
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
// shows its picture, a CSS rule per file is a stylesheet, and an SVG's size
// is told as the engine lays it out.
class TestWebForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void svgTextShowsAsItsBase64_data();
    void svgTextShowsAsItsBase64();
    void cssRulesAreAStylesheet();
    void anSvgFilesPreviewShowsIt();
    void svgSizeIsTheEngines_data();
    void svgSizeIsTheEngines();

private:
    bool load(const QByteArray &html);
    QVariant evaluate(const QString &script);
    QImage rendered();
    // The natural size the engine gives a picture in an img element.
    QSize naturalSize(const QByteArray &uri);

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

QSize TestWebForms::naturalSize(const QByteArray &uri)
{
    // An image of the page's own, loaded without loading a page for it.
    evaluate(QStringLiteral("window.probe = new Image(); window.probe.src = '%1'; 0")
                 .arg(QLatin1String(uri)));
    if (!QTest::qWaitFor([&] { return evaluate(QStringLiteral("window.probe.complete")).toBool(); },
                         30000))
        return {};
    return {evaluate(QStringLiteral("window.probe.naturalWidth")).toInt(),
            evaluate(QStringLiteral("window.probe.naturalHeight")).toInt()};
}

void TestWebForms::svgSizeIsTheEngines_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("attributes");
    // Whether the size can be known from the file alone.
    QTest::addColumn<bool>("known");
    const auto row = [](const char *name, const char *attributes, bool known = true,
                        const char *prefix = "") {
        QTest::newRow(name) << QByteArray(prefix) << QByteArray(attributes) << known;
    };
    row("1em square with a viewBox, as web icon sets write it",
        "width=\"1em\" height=\"1em\" viewBox=\"0 0 24 24\"");
    row("em and rem in capitals", "width=\"1EM\" height=\"2REM\"");
    row("width alone, the height from the viewBox", "width=\"24\" viewBox=\"0 0 24 12\"");
    row("height alone, the width from the viewBox", "height=\"10\" viewBox=\"0 0 3 1\"");
    row("width alone and no viewBox: the default height", "width=\"40\"");
    row("height alone and no viewBox: the default width", "height=\"40\"");
    row("units in any letter case", "width=\"100PX\" height=\"1In\"");
    row("absolute units", "width=\".5in\" height=\"1cm\" viewBox=\"0 0 1 1\"");
    row("more absolute units", "width=\"40Q\" height=\"12pt\"");
    row("picas and millimetres", "width=\"1pc\" height=\"10mm\"");
    row("fractions, rounded to the pixel", "width=\"10.5\" height=\"10.4\"");
    row("a height from the ratio, rounded", "width=\"10\" viewBox=\"0 0 3 1\"");
    row("zero", "width=\"0\" height=\"10\"");
    row("zero width and a viewBox: zero height", "width=\"0\" viewBox=\"0 0 20 10\"");
    row("a negative length is zero", "width=\"-5px\" height=\"20\"");
    row("percentages: the viewBox's ratio in 300 x 150",
        "width=\"50%\" height=\"50%\" viewBox=\"0 0 10 20\"");
    row("no size at all: 300 x 150", "");
    row("a wide viewBox alone", "viewBox=\"0 0 100 10\"");
    row("a tall viewBox alone", "viewBox=\"0 0 10 100\"");
    row("a viewBox of commas and exponents", "viewBox=\"0,0,3e1 1.5e1\"");
    row("a viewBox of three numbers states nothing", "viewBox=\"0 0 20\"");
    row("a viewBox with a trailing comma states nothing", "viewBox=\"0 0 20 10,\"");
    row("a viewBox of negative width states nothing", "height=\"20\" viewBox=\"0 0 -10 10\"");
    row("> in a quoted value before the size", "aria-label=\"a > b\" width=\"10\" height=\"20\"");
    row("spaces around the values, and by reference", "width=\"&#9;10&#10;\" height=\" 20 \"");
    row("a digit by reference", "width=\"3&#48;\" height=\"20\"");
    row("exponents", "width=\"1e1\" height=\"1E1px\"");
    row("invalid lengths state nothing", "width=\"10 px\" height=\"5.5.5\"");
    row("empty and auto state nothing", "width=\"\" height=\"auto\"");
    row("a width of another namespace is not the root's",
        "xmlns:s=\"http://www.w3.org/2000/svg\" s:width=\"30\" height=\"20\"");
    row("WIDTH is not width", "WIDTH=\"30\" height=\"20\"");
    row("a prefixed root", "width=\"30\" height=\"1em\"", true, "svg:");
    // What the file alone does not tell: --info says null.
    row("ex and ch, the font's", "width=\"2ex\" height=\"2ch\"", false);
    row("em where the root sets its font size", "width=\"1em\" font-size=\"32\"", false);
    row("em where a style sheet may", "width=\"1em\" style=\"font-size:40px\"", false);
    row("viewport units", "width=\"10vw\" height=\"10vh\"", false);
    row("calc()", "width=\"calc(10px + 5px)\" height=\"20\"", false);
}

// Against the engine's own natural size, for a table of SVG roots.
void TestWebForms::svgSizeIsTheEngines()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, attributes);
    QFETCH(bool, known);
    const QByteArray xmlns = prefix.isEmpty() ? "xmlns" : "xmlns:" + prefix.chopped(1);
    const QByteArray svg = "<" + prefix + "svg " + xmlns + "=\"http://www.w3.org/2000/svg\" " +
                           attributes + "><" + prefix + "rect width=\"9\" height=\"9\"/></" +
                           prefix + "svg>";
    const std::optional<PictureSize> size = pictureHeaderOf(svg).size;
    QCOMPARE(size.has_value(), known);
    if (!known)
        return;
    const QSize engine = naturalSize(composeForm(OutputForm::Uri, "svg", svg.toBase64()));
    QCOMPARE(QSize(int(size->width), int(size->height)), engine);
}

QTEST_MAIN(TestWebForms)
#include "tst_webforms.moc"
