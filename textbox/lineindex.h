#ifndef LINEINDEX_H
#define LINEINDEX_H

#include <QByteArray>

#include <vector>

// Where the text box's lines start, found as far as something has needed
// them: the bytes before `scanned` have been searched for line breaks.
struct LineIndex
{
    std::vector<qsizetype> starts{0};
    qsizetype scanned = 0;
    bool complete = false;
    // The longest line whose end has been found, and its length.
    qsizetype longest = 0;
    qsizetype longestLength = 0;

    // Searches on up to `limit`, or until `lines` lines are known.
    void scan(const QByteArray &text, qsizetype limit, qsizetype lines);
    void endLine(qsizetype end);
};

#endif // LINEINDEX_H
