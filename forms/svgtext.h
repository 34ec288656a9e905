#ifndef SVGTEXT_H
#define SVGTEXT_H

#include <QByteArray>
#include <QByteArrayView>

// An SVG picture as a data URI of its own text rather than of its Base64:
// smaller, and smaller still once gzipped, since text compresses where
// Base64 does not.
//
// The text is first made compact where that provably changes nothing a
// browser shows: the XML declaration of a UTF-8 file, comments, a DOCTYPE
// without an internal subset, whitespace between elements that render no
// text (unless a style sheet could tell, by :empty), whitespace inside
// tags, separators in path data, points and viewBox, and double quotes
// around attribute values turned single. Elements are known by their
// namespace, whatever their prefix. Text that renders or is read out (text
// content, xml:space, CDATA, <style>, foreignObject, titles and
// descriptions) stays byte for byte, and a file this reading does not
// fully understand stays whole: one that is not well-formed XML with
// namespaces, not UTF-8, of another XML version, whose root is not SVG's,
// with a DOCTYPE's internal subset, an entity of its own, a script or an
// event handler.

// The compact text, before escaping.
QByteArray compactSvgText(QByteArrayView svg);

// `text` escaped for a data URI that must hold inside a double-quoted HTML
// attribute, a srcset, a CSS url("…") in a page's <style>, a script's
// string and a Markdown link: "%", "#", "&", "\", "`", '"', spaces,
// control characters and every byte outside ASCII become "%XX";
// parentheses too, unless they balance, and "<" before "/s", which would
// end a <style> or <script> element.
QByteArray percentEncodedSvgText(QByteArrayView text);

// What comes before the text: "data:image/svg+xml,".
constexpr QByteArrayView svgTextUriStart = "data:image/svg+xml,";

// "data:image/svg+xml," and the compact, escaped text of `svg`.
QByteArray svgTextDataUri(QByteArrayView svg);

// The data URI an SVG is given as text: svgTextDataUri's, or its Base64
// data URI where that is shorter, so that asking for text never costs more.
QByteArray svgDataUri(QByteArrayView svg);

#endif // SVGTEXT_H
