#ifndef HTMLREFERENCES_H
#define HTMLREFERENCES_H

#include <QByteArray>
#include <QByteArrayView>

// One character reference ("&amp;", "&#43;", "&#x2B;"), read a byte at a
// time after its "&" by one of two rules:
//
// - the HTML parser's in an attribute value: the longest name of HTML's
//   table, with or without ";" as the table has it, but a name without
//   ";" before "=" or a letter or digit stands for itself; numbers of any
//   length, ";" optional, 0x80-0x9F read as windows-1252;
// - CommonMark's: a name of the table with its ";", a number of at most 7
//   decimal or 6 hexadecimal digits with its ";".
//
// Of both, a number that is no character is U+FFFD. What is no reference
// stands for itself.
class ReferenceReader
{
public:
    enum class Rules { HtmlAttribute, CommonMark };
    enum class Step { More, Decided, DecidedWithIt };

    explicit ReferenceReader(Rules rules);

    // Starts a reference: the "&" has been read.
    void start();
    // The next byte: More while it may still be the reference's, else
    // decided, with this byte among held() or not (then to be read anew).
    Step take(char c);
    // The text has ended.
    void finish();

    // Once decided: the "&" and the bytes after it that were read, the
    // first taken() of which the reference stands for, as characters();
    // the rest stand for themselves.
    const QByteArray &held() const { return m_held; }
    qsizetype taken() const { return m_taken; }
    const QByteArray &characters() const { return m_characters; }

private:
    void decideName(int next);
    void decideNumber();

    Rules m_rules;
    QByteArray m_held;
    QByteArray m_characters;
    qsizetype m_taken = 0;
    enum class State { Start, Name, NumberStart, HexStart, Decimal, Hex } m_state = State::Start;
    // A number's value so far, held below a bound past every character.
    qint64 m_value = 0;
    int m_digits = 0;
};

// `codePoint` added to `out` as UTF-8.
void appendUtf8(QByteArray &out, char32_t codePoint);

#endif // HTMLREFERENCES_H
