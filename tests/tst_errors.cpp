/*
 * Checks the wording of error messages as plain strings, with no window shown. Qt Test runs each
 * "_data" slot first, then the slot of the same name once per row, and the columns pass the input
 * and the expected text between them. The closing full stop is tested apart from the messages,
 * which end without one.
 */
#include "messages/errors.h"

#include <QTest>

#include <cerrno>

class TestErrors : public QObject
{
    Q_OBJECT

private slots:
    void fullStopRule_data();
    void fullStopRule();
    void fixedMessages_data();
    void fixedMessages();
    void alternatives_data();
    void alternatives();
};

void TestErrors::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter at the end gets a full stop") << "Text exceeds memo capacity"
                                                        << "Text exceeds memo capacity.";
    QTest::newRow("full stop at the end stays single") << "Done."
                                                       << "Done.";
    // The last character's code decides: ")" is 0x29, below "." at 0x2E, so nothing is added.
    QTest::newRow("closing parenthesis sorts before the full stop") << "(x)"
                                                                    << "(x)";
    QTest::newRow("comma sorts before the full stop") << "a,"
                                                      << "a,";
    // The nearest case above the limit: "/" is 0x2F, one past ".", and gets a full stop.
    QTest::newRow("slash sorts after the full stop") << "a/"
                                                     << "a/.";
    QTest::newRow("digit sorts after the full stop") << "error 2"
                                                     << "error 2.";
    QTest::newRow("quote sorts before the full stop") << "name \"x\""
                                                      << "name \"x\"";
    QTest::newRow("Chinese character sorts after")
        << QString::fromUtf8("失败") << QString::fromUtf8("失败.");
    // There is no last character to compare, so no lone "." may appear.
    QTest::newRow("empty message stays empty") << ""
                                               << "";
}

void TestErrors::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(errorBoxText(message), shown);
}

void TestErrors::fixedMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("open") << FileOpenError("/tmp/x.png", systemReason(ENOENT)).message()
                          << "Cannot open file \"/tmp/x.png\". No such file or directory";
    // The doubled slash must survive: the path is quoted as given, not normalised.
    QTest::newRow("create") << FileCreateError("/w//a.htm", systemReason(EISDIR)).message()
                            << "Cannot create file \"/w//a.htm\". Is a directory";
    // Filling in the name and then the reason with chained QString::arg() calls would replace the
    // "%2" or "%1" inside the name.
    QTest::newRow("percent signs in a name are not placeholders")
        << FileOpenError("/tmp/%2%1.png", "r").message() << "Cannot open file \"/tmp/%2%1.png\". r";
}

void TestErrors::fixedMessages()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(message, expected);
}

void TestErrors::alternatives_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("listed");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("one alone") << QStringList{"html"} << "html";
    QTest::newRow("two: or") << QStringList{"html", "css"} << "html or css";
    QTest::newRow("more: commas, the last after or")
        << QStringList{"PNG", "JPEG", "GIF", "SVG"} << "PNG, JPEG, GIF or SVG";
}

void TestErrors::alternatives()
{
    QFETCH(QStringList, choices);
    QFETCH(QString, listed);
    // The "::" is needed: inside the class, the plain name finds this slot, which takes no
    // arguments.
    QCOMPARE(::alternatives(choices), listed);
}

QTEST_APPLESS_MAIN(TestErrors)
#include "tst_errors.moc"
