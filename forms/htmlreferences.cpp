/*
 * Reads one HTML character reference a byte at a time and works out the UTF-8 it stands for. A
 * caller uses start() after an "&", then feeds take() until it returns something other than More,
 * or calls finish() if the text ends first. take() steps through the states of a name or a number
 * and hands over to decideName(), which searches the sorted table, or decideNumber(), which maps
 * the value gathered in m_value. Both answer through m_taken and m_characters; where m_taken stays
 * 0, the held bytes stand for themselves.
 */
#include "forms/htmlreferences.h"

#include "forms/asciibytes.h"

#include <algorithm>
#include <iterator>

namespace {

struct NamedReference
{
    // Spelled without the "&" but with its ";" where it has one, which `length` counts. `second`
    // is 0 for a name that stands for a single character.
    const char *name;
    int length;
    char32_t first;
    char32_t second;
};

// HTML's table, sorted by name; made in the build from Python's copy.
constexpr NamedReference namedReferences[] = {
#include "forms/htmlnamedreferences.inc"
};

// The longest name in it, ";" included.
constexpr int longestName = 32;

const NamedReference *namedReference(QByteArrayView name)
{
    const auto *const end = std::end(namedReferences);
    // The binary search needs the table in the byte order of QByteArrayView's "<". It gives the
    // first name not below the wanted one, which may be a different name, hence the comparison
    // after it.
    const auto *const found =
        std::lower_bound(std::begin(namedReferences), end, name,
                         [](const NamedReference &reference, QByteArrayView wanted) {
                             return QByteArrayView(reference.name, reference.length) < wanted;
                         });
    return found != end && QByteArrayView(found->name, found->length) == name ? found : nullptr;
}

// A digit's value in the reference's base; -1 for any other byte.
int digitValue(char c, bool hex)
{
    const int value = asciibytes::hexValue(c);
    return hex || value < 10 ? value : -1;
}

constexpr char32_t replacement = 0xFFFD;
// One past U+10FFFF, and the ceiling at which take() stops a growing number.
constexpr qint64 pastEveryCharacter = 0x110000;

// What the HTML parser makes of 0x80-0x9F, as windows-1252 has them; 0 where
// it keeps the number.
constexpr char16_t windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

void appendUtf8(QByteArray &out, char32_t codePoint)
{
    // Nothing is checked here: surrogates and values past U+10FFFF must be replaced beforehand, as
    // decideNumber() does. U+20AC takes the three-byte branch and becomes E2 82 AC.
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

ReferenceReader::ReferenceReader(Rules rules)
    : m_rules(rules)
{}

void ReferenceReader::start()
{
    m_held = "&";
    m_characters.clear();
    m_taken = 0;
    m_state = State::Start;
    m_value = 0;
    m_digits = 0;
}

ReferenceReader::Step ReferenceReader::take(char c)
{
    const bool commonMark = m_rules == Rules::CommonMark;
    switch (m_state) {
    case State::Start:
        if (c == '#') {
            m_held += c;
            m_state = State::NumberStart;
            return Step::More;
        }
        if (asciibytes::isAlphanumeric(c)) {
            m_held += c;
            m_state = State::Name;
            return Step::More;
        }
        return Step::Decided;
    case State::Name:
        // m_held counts the "&" too, so at most 31 letters or digits are kept. A ";" may still
        // follow them, which makes exactly longestName bytes of name.
        if (asciibytes::isAlphanumeric(c) && m_held.size() < longestName) {
            m_held += c;
            return Step::More;
        }
        if (c == ';') {
            m_held += c;
            decideName(-1);
            return Step::DecidedWithIt;
        }
        // The cast keeps bytes from 0x80 up positive, so that none is mistaken for the -1 that
        // means no next byte.
        decideName(static_cast<unsigned char>(c));
        return Step::Decided;
    case State::NumberStart:
        if (c == 'x' || c == 'X') {
            m_held += c;
            m_state = State::HexStart;
            return Step::More;
        }
        // Not an "x", so this same byte goes on to the digit test below, as does the byte after
        // "x" in HexStart.
        m_state = State::Decimal;
        break;
    case State::HexStart:
        m_state = State::Hex;
        break;
    case State::Decimal:
    case State::Hex:
        break;
    }
    const bool hex = m_state == State::Hex;
    const int digit = digitValue(c, hex);
    // An eighth decimal or seventh hexadecimal digit under CommonMark falls through to Decided,
    // and the reference stands for itself.
    if (digit >= 0 && !(commonMark && m_digits == (hex ? 6 : 7))) {
        // Once at the ceiling the value stays there, so a number of any length cannot overflow it,
        // and leading zeros do no harm.
        m_value = std::min(m_value * (hex ? 16 : 10) + digit, pastEveryCharacter);
        ++m_digits;
        // HTML's digits always make a character; CommonMark's stand for
        // themselves unless ";" follows.
        if (commonMark)
            m_held += c;
        return Step::More;
    }
    // Without a digit, as in "&#;", the ";" is not held and goes back to the caller as ordinary
    // text.
    if (c == ';' && m_digits > 0) {
        m_held += c;
        decideNumber();
        return Step::DecidedWithIt;
    }
    // CommonMark's needs its ";"; HTML's stands for itself without digits.
    if (!commonMark && m_digits > 0)
        decideNumber();
    return Step::Decided;
}

// For a reference still at More. A decision does not change m_state, so calling this after one
// could decide again and append the characters twice.
void ReferenceReader::finish()
{
    if (m_state == State::Name)
        decideName(-1);
    else if ((m_state == State::Decimal || m_state == State::Hex) && m_digits > 0 &&
             m_rules == Rules::HtmlAttribute)
        decideNumber();
}

// `next` is the byte that follows m_held, or -1 where none matters or the text has ended.
void ReferenceReader::decideName(int next)
{
    const QByteArrayView name = QByteArrayView(m_held).sliced(1);
    const NamedReference *found = nullptr;
    if (m_rules == Rules::CommonMark) {
        if (name.endsWith(';'))
            found = namedReference(name);
    } else {
        // The longest name that the bytes start with.
        for (qsizetype length = name.size(); length > 0 && !found; --length)
            found = namedReference(name.first(length));
        // In "&notit;" the longest match is "not", and the "i" after it leaves the whole text as
        // it is. A match that has its ";" skips this test.
        if (found && found->name[found->length - 1] != ';') {
            // For the pages written before ";" was needed: "&copy=" and
            // "&amplifier" stand for themselves in an attribute.
            const int after = found->length < name.size()
                                  ? static_cast<unsigned char>(name[found->length])
                                  : next;
            if (after == '=' || (after >= 0 && asciibytes::isAlphanumeric(char(after))))
                found = nullptr;
        }
    }
    if (!found)
        return;
    // The 1 is for the "&": "&copy;" takes 1 + 5 = 6 bytes.
    m_taken = 1 + found->length;
    appendUtf8(m_characters, found->first);
    if (found->second)
        appendUtf8(m_characters, found->second);
}

void ReferenceReader::decideNumber()
{
    char32_t character = char32_t(m_value);
    // In an attribute "&#128;" has the value 0x80 and becomes U+20AC from the table's first entry,
    // while 0x81 has a 0 there and stays U+0081. CommonMark keeps both numbers.
    if (m_value == 0 || m_value >= pastEveryCharacter || (m_value >= 0xD800 && m_value <= 0xDFFF))
        character = replacement;
    else if (m_rules == Rules::HtmlAttribute && m_value >= 0x80 && m_value <= 0x9F &&
             windows1252[m_value - 0x80])
        character = windows1252[m_value - 0x80];
    // All that is held, not all that was read: in an attribute "&#65;" holds only "&#;", so this
    // is 3.
    m_taken = m_held.size();
    appendUtf8(m_characters, character);
}
