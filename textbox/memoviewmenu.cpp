#include "textbox/memoviewparts.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>

using namespace memoview;

// Plain text only: offering rich renderings of a long text made the copy
// take minutes.
void MemoView::copyText(const QByteArray &utf8)
{
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), utf8);
    mime->setData(QStringLiteral("text/plain"), utf8);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void MemoView::copy()
{
    if (hasSelection())
        copyText(selectedText());
}

void MemoView::copyAll()
{
    // The text itself, shared, not copied: as fast for a hundred million
    // bytes as for ten, and no selection to make first.
    copyText(m_text.bytes());
}

const QString MemoView::copyAllCaption = QStringLiteral("全部复制");

void MemoView::contextMenuEvent(QContextMenuEvent *event)
{
    auto *const menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuEntry &entry : std::as_const(m_menuEntries)) {
        switch (entry.kind) {
        case MenuEntry::Kind::Copy: {
            // Qt's own words for a text box's menu, in the desktop's language.
            QAction *const copyAction =
                menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                [this] { guarded([this] { copy(); }); });
            copyAction->setShortcut(QKeySequence::Copy);
            copyAction->setEnabled(hasSelection());
            break;
        }
        case MenuEntry::Kind::SelectAll: {
            QAction *const selectAllAction =
                menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"),
                                this, [this] { guarded([this] { selectAll(); }); });
            selectAllAction->setShortcut(QKeySequence::SelectAll);
            selectAllAction->setEnabled(m_text.size() > 0);
            break;
        }
        case MenuEntry::Kind::CopyAll:
            menu->addAction(copyAllCaption, this, [this] { guarded([this] { copyAll(); }); })
                ->setEnabled(m_text.size() > 0);
            break;
        case MenuEntry::Kind::Action:
            if (entry.action)
                menu->addAction(entry.action);
            break;
        case MenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        }
    }
    menu->popup(event->globalPos());
}

void MemoView::guarded(const std::function<void()> &command)
{
    if (m_guard)
        m_guard(command);
    else
        command();
}
