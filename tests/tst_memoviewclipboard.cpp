/*
 * Drives a MemoView by key presses and context menu events and reads the outcome back from the
 * clipboard, the menu's actions and the selection. Tests set the text first, then act, then
 * compare. The clipboard outlives a single test, so where a command must leave it alone the text
 * "before" is put there first and looked for afterwards. Copied data is compared as bytes, so a
 * copy that went through a lossy conversion would show.
 */
#include "tests/memoviewtest.h"
#include "textbox/memoview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>

namespace {

// ASCII up to offset 59, where the two-byte é starts; € follows at 61 and the whole is 65 bytes
// long. The CRLF makes a copy that normalised line breaks differ.
const QByteArray copiedText = "<img src=\"data:image/png;base64,iVBORw0KGgo+/==\">\r\n<b>x</b>"
                              "\xc3\xa9\xe2\x82\xac!";

// Sorts its own copy, which keeps comparisons independent of the order in which QMimeData lists
// its formats.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Copying to the clipboard, by key and from the context menu.
class TestMemoViewClipboard : public MemoViewTest
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared, and runs a slot once for each row set up by
    // the slot of the same name ending in _data.
    void copyPutsSelectedBytesAsPlainText_data();
    void copyPutsSelectedBytesAsPlainText();
    void contextMenu();
    void copyAllFromTheMenu_data();
    void copyAllFromTheMenu();
    void commandsRunThroughTheGuard_data();
    void commandsRunThroughTheGuard();
};

void TestMemoViewClipboard::copyPutsSelectedBytesAsPlainText_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    const QByteArray &text = copiedText;
    // Every key this platform copies with, and Ctrl+C wherever it is.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Copy);
    if (!keys.contains(QKeySequence(Qt::ControlModifier | Qt::Key_C)))
        keys << QKeySequence(Qt::ControlModifier | Qt::Key_C);
    for (const QKeySequence &key : keys) {
        const QByteArray name = key.toString(QKeySequence::PortableText).toLatin1();
        // Selects from 5, the s of src, up to but not including 59: 54 bytes of ASCII with the
        // CRLF inside.
        QTest::newRow(name + " copies HTML-like text with a line break")
            << key << text.indexOf("src") << text.indexOf("\xc3");
    }
    QTest::newRow("Ctrl+C copies non-ASCII bytes as they are")
        << QKeySequence(Qt::ControlModifier | Qt::Key_C) << text.indexOf("\xc3") << text.size();
    // Equal ends make an empty selection, which the test takes as its sign to expect the old
    // clipboard text.
    QTest::newRow("Ctrl+C with nothing selected leaves the clipboard alone")
        << QKeySequence(Qt::ControlModifier | Qt::Key_C) << qsizetype(7) << qsizetype(7);
}

void TestMemoViewClipboard::copyPutsSelectedBytesAsPlainText()
{
    QFETCH(QKeySequence, key);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const QByteArray &text = copiedText;
    view()->setText(text);
    view()->select(from, to);
    // Has to come before the key press: it replaces what an earlier row copied, so a key that does
    // nothing can't pass on leftovers.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    pressKeys(view(), key);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    if (from == to) {
        QCOMPARE(mime->text(), QStringLiteral("before"));
        return;
    }
    const QByteArray expected = text.mid(from, to - from);
    // Exactly these two formats: a text/html entry beside them would let a receiving program
    // render the markup instead of pasting it.
    QCOMPARE(sorted(mime->formats()), (QStringList{"text/plain", "text/plain;charset=utf-8"}));
    QCOMPARE(mime->data(QStringLiteral("text/plain")), expected);
    QCOMPARE(mime->data(QStringLiteral("text/plain;charset=utf-8")), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(expected));
    QVERIFY(m_window->shortcuts.isEmpty());
}

void TestMemoViewClipboard::contextMenu()
{
    view()->setText("one two");
    // Returns the menu found among the view's children. This works only if the view shows the menu
    // without blocking, since sendEvent() returns once the handler has finished.
    const auto openMenu = [this] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                view()->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view()->viewport(), &event);
        return view()->findChild<QMenu *>();
    };
    const auto action = [](QMenu *menu, const QString &text) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };

    QPointer<QMenu> menu = openMenu();
    QVERIFY(menu);
    QVERIFY(action(menu, "&Copy"));
    QVERIFY(!action(menu, "&Copy")->isEnabled());
    QVERIFY(action(menu, "Select All")->isEnabled());
    action(menu, "Select All")->trigger();
    menu->close();
    // Waits for the closed menu to be deleted. While it exists, findChild() in the next openMenu()
    // could return it instead of the new one.
    QTRY_VERIFY(menu.isNull());
    QCOMPARE(view()->selectedText(), QByteArray("one two"));

    menu = openMenu();
    QVERIFY(menu);
    QVERIFY(action(menu, "&Copy")->isEnabled());
    action(menu, "&Copy")->trigger();
    menu->close();
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data("text/plain"), QByteArray("one two"));
}

void TestMemoViewClipboard::copyAllFromTheMenu_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("selectFrom");
    QTest::newRow("a selection is no matter") << copiedText << qsizetype(3);
    // 100 << 20 is 104857600 bytes. The -1 tells the test to select nothing.
    QTest::newRow("100 MiB, nothing selected") << QByteArray(100 << 20, 'Q') << qsizetype(-1);
}

// "全部复制" copies the whole text, whatever is selected, leaving the
// selection as it was; the menu holds what it is given, in that order.
void TestMemoViewClipboard::copyAllFromTheMenu()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, selectFrom);
    view()->setText(text);
    if (selectFrom >= 0)
        view()->select(selectFrom, selectFrom + 2);
    auto *const own = new QAction(QStringLiteral("保存图片…"), view());
    using Entry = MemoView::MenuEntry;
    view()->setMenuEntries({{Entry::Kind::Copy},
                            {Entry::Kind::SelectAll},
                            {Entry::Kind::CopyAll},
                            {Entry::Kind::Separator},
                            {Entry::Kind::Action, own}});
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            view()->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view()->viewport(), &event);
    QPointer<QMenu> menu = view()->findChild<QMenu *>();
    QVERIFY(menu);
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(entries, (QStringList{"&Copy", "Select All", "全部复制", "-", "保存图片…"}));
    QAction *const copyAll = menu->actions().at(2);
    QVERIFY(copyAll->isEnabled());
    copyAll->trigger();
    menu->close();
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->data(QStringLiteral("text/plain")), text);
    QCOMPARE(mime->data(QStringLiteral("text/plain;charset=utf-8")), text);
    // 3 in the first row, where a copy made by selecting everything would have left 0; in the
    // second row -1 becomes 0.
    QCOMPARE(view()->selectionStart(), qMax<qsizetype>(selectFrom, 0));
}

void TestMemoViewClipboard::commandsRunThroughTheGuard_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Ctrl+C") << "Ctrl+C";
    QTest::newRow("Ctrl+A") << "Ctrl+A";
    QTest::newRow("the menu's Copy") << "&Copy";
    QTest::newRow("the menu's Select All") << "Select All";
    QTest::newRow("the menu's 全部复制") << "全部复制";
}

// The window runs the box's own commands at its error boundary: each one
// reaches the guard, and only through it the box.
void TestMemoViewClipboard::commandsRunThroughTheGuard()
{
    QFETCH(QString, command);
    view()->setText("one two");
    // Copy needs a selection to be enabled, and triggering a disabled action would not reach the
    // guard. Ending at 3 also gives Select All a visible effect, as it would move the end to 7.
    view()->select(0, 3);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    int guarded = 0;
    // Counts the call and drops the function it is given, so a command that goes through the guard
    // changes nothing.
    view()->setGuard([&guarded](const std::function<void()> &) { ++guarded; });
    if (command.startsWith(QLatin1String("Ctrl+"))) {
        pressKeys(view(), QKeySequence(command));
    } else {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                view()->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view()->viewport(), &event);
        QPointer<QMenu> menu = view()->findChild<QMenu *>();
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (action->text() == command)
                action->trigger();
        }
        menu->close();
    }
    QCOMPARE(guarded, 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(view()->selectionEnd(), qsizetype(3));
}

// The .moc has to be included below because the Q_OBJECT class is declared in a source file, not
// in a header.
QTEST_MAIN(TestMemoViewClipboard)
#include "tst_memoviewclipboard.moc"
