#ifndef BYTESCAN_H
#define BYTESCAN_H

#include <QByteArrayView>

#include <initializer_list>

// A few bytes a reader must stop at, found in a text at memory speed: a
// data URI's reading passes every stretch between them on whole, so that a
// 100 MiB picture costs a scan per stage, not a call per byte.
class ByteSet
{
public:
    // `bytes` (more than eight are found a byte at a time); with `controls`, every byte up to 0x20
    // too.
    ByteSet(std::initializer_list<char> bytes, bool controls = false);

    bool contains(char c) const { return m_table[static_cast<unsigned char>(c)]; }
    // The offset of the first byte of `text` in the set; its size when none is.
    qsizetype findIn(QByteArrayView text) const;

private:
    bool m_table[256] = {};
    char m_bytes[8] = {};
    int m_count = 0;
    bool m_controls = false;
    bool m_overflow = false;
};

// How many bytes `text` starts with that are ASCII.
qsizetype asciiPrefix(QByteArrayView text);

#endif // BYTESCAN_H
