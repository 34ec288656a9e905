#ifndef BUSYCURSOR_H
#define BUSYCURSOR_H

#include <QGuiApplication>

// The wait cursor for as long as this object lives: a large picture keeps
// the window from answering for a moment.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

#endif // BUSYCURSOR_H
