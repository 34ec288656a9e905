#ifndef XMLSYNTAX_H
#define XMLSYNTAX_H

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// The pieces of XML 1.0 with namespaces that the program's readers of SVG
// share, each read as a conforming parser reads it, so that what one of
// them takes for a start tag, a value or an element's namespace is what a
// browser takes. Each reads only within the text it is given.
namespace xml {

constexpr QByteArrayView svgNamespace = "http://www.w3.org/2000/svg";

// XML's whitespace: space, tab, line feed and carriage return.
inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Just past the whitespace that starts at `from`, or `from`.
qsizetype spaceEnd(QByteArrayView text, qsizetype from);

// Just past the Name that starts at `from`, or `from` when none does. A
// byte from 0x80 is taken as part of a name: whether the text is UTF-8 is
// the caller's to know.
qsizetype nameEnd(QByteArrayView text, qsizetype from);

// "svg" of "svg:text", empty for "text"; and "text" of either.
QByteArrayView prefixOf(QByteArrayView name);
QByteArrayView localNameOf(QByteArrayView name);

struct Attribute
{
    QByteArrayView name;
    // As written between its quotes.
    QByteArrayView value;
};

struct StartTag
{
    QByteArrayView name;
    std::vector<Attribute> attributes;
    // Closed by "/>".
    bool empty = false;
    // Just past its ">".
    qsizetype end = 0;

    // The value written for the attribute named `name`, prefix and all.
    std::optional<QByteArrayView> value(QByteArrayView name) const;
    // The namespace this tag's own attributes bind `prefix` to ("" for the
    // default namespace), if they do.
    std::optional<QByteArrayView> declaredNamespace(QByteArrayView prefix) const;
};

// The start tag whose "<" is at `at`: a name, then attributes, each after
// whitespace, its name, "=" between optional whitespace and a quoted value
// that holds no "<", then optional whitespace and ">" or "/>". None when
// the text there is not one, names an attribute twice, or ends first.
std::optional<StartTag> readStartTag(QByteArrayView text, qsizetype at);

// What character data or an attribute value written as `raw` stands for,
// each reference replaced: the five predefined entities and references to
// characters XML allows. None when it holds any other reference (to an
// entity only a DTD could declare) or one that is malformed.
std::optional<QByteArray> resolvedReferences(QByteArrayView raw);

// An attribute's value as a parser hands it on: each tab, line break and
// CR LF written in it one space, then its references resolved (a space, a
// tab or a line break given by reference stays itself). None as for
// resolvedReferences.
std::optional<QByteArray> attributeValue(QByteArrayView raw);

} // namespace xml

#endif // XMLSYNTAX_H
