#ifndef ERRORBOX_H
#define ERRORBOX_H

#include "messages/errors.h"

#include <QString>

class QWidget;

// The application's one error box: critical icon, OK, titled with the
// application title (applicationTitle(), never Qt's display name, which Qt
// would append to every other window's title), showing
// errorBoxText(message).
void showErrorBox(QWidget *parent, const QString &message);

// Runs an event handler at the boundary to Qt's event loop: a failure ends
// the handler where it happened and is shown in the error box, and the
// program goes on. No exception ever reaches the event loop.
template <typename Handler> void runGuarded(QWidget *parent, Handler &&handler) noexcept
{
    try {
        handler();
    } catch (...) {
        showErrorBox(parent, currentExceptionMessage());
    }
}

#endif // ERRORBOX_H
