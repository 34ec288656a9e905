#ifndef URLINPUT_H
#define URLINPUT_H

#include "forms/textstretch.h"

#include <QByteArray>

#include <vector>

// What the URL parser makes of a URL's text before the data: URL's own
// reading, on the bytes after "data:" as their context decoded them:
// every ASCII tab, LF and CR removed, the C0 controls and spaces at its
// end stripped (held until something follows them), and the fragment,
// from the first "#", dropped. The rest goes on to `next` as it comes.
class UrlInput final : public StretchSink
{
public:
    explicit UrlInput(StretchSink &next);

    // Throws TextError when more stretches of controls and spaces are held
    // than a text holds.
    void take(const Stretch &stretch) override;
    // The URL has ended: what is held at its end is not the URL's.
    void end();

private:
    void hold(char c, qint64 at);
    void release();

    StretchSink &m_next;
    // The held bytes, each run of one byte by its length and its first place.
    struct Run
    {
        char byte;
        qint64 length;
        qint64 at;
    };
    std::vector<Run> m_held;
    bool m_inFragment = false;
};

#endif // URLINPUT_H
