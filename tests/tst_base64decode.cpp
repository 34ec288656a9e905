/*
 * Checks the Base64 decoder against reference(), a plain decoder that works on a copy of the text
 * one character at a time. Each way of decoding, whether decode(), Decoder::read() or
 * StreamDecoder, is turned into an Outcome of bytes, error kind, position and byte, and seen()
 * makes that one printable line for QCOMPARE. decodeGroups() is checked on its own against
 * expectedGroups(), with its buffers at guard pages. Fixed texts come first, then generated ones
 * in several line layouts and with single bytes replaced, run on the paths that this processor
 * offers.
 */
#include "encoding/base64.h"
#include "encoding/base64decode.h"
#include "tests/guardedpages.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Kind = base64::DecodeError::Kind;

// Every decoding path there is; those this processor lacks are named in the
// output, since no test can run them.
const char *const pathNames[] = {"scalar", "avx2", "avx512vbmi"};

// Gives 0 to 63, or -1 for a byte outside the alphabet. Whitespace and '=' give -1 too, so callers
// must deal with those before they take -1 for an error.
int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The vertical tab is left out on purpose: the rejected texts expect '\v' to be an invalid
// character.
bool isWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// What reading a text gives: its bytes, or the error and the bytes of the
// whole groups before it, all that read() hands out before it stops.
struct Outcome
{
    QByteArray bytes;
    // The defaults describe a success, so a test that expects one has only `bytes` to set.
    Kind kind = Kind::None;
    qsizetype position = -1;
    unsigned char byte = 0;
};

bool same(const Outcome &a, const Outcome &b)
{
    return a.bytes == b.bytes && a.kind == b.kind && a.position == b.position && a.byte == b.byte;
}

QByteArray describe(const Outcome &outcome)
{
    QByteArray what;
    switch (outcome.kind) {
    case Kind::None:
        what = "decoded";
        break;
    case Kind::InvalidCharacter:
        what = "invalid character";
        break;
    case Kind::LoneCharacter:
        what = "lone character";
        break;
    }
    // Position and byte are shown for errors only. Reading "Zm9v=" gives "invalid character 0x3d
    // at 4, bytes 666f6f".
    if (outcome.kind != Kind::None)
        what += QByteArray(" 0x") + QByteArray::number(outcome.byte, 16) + " at " +
                QByteArray::number(outcome.position);
    return what + ", bytes " + outcome.bytes.toHex();
}

// The browsers' steps in their order, over a copy of the text: whitespace
// out, then the padding, then the first byte outside the alphabet, then the
// length, then the bits. Nothing here is shared with the decoder.
Outcome reference(const QByteArray &text)
{
    // Plain arrays: Qt's containers, uninlined in the sanitizer's debug
    // build, made this most of the suite's time there.
    std::vector<char> kept;
    // offsets[i] is where kept[i] stood in the text, so that an error's position counts the
    // whitespace that was dropped.
    std::vector<qsizetype> offsets;
    kept.reserve(std::size_t(text.size()));
    offsets.reserve(std::size_t(text.size()));
    const char *const t = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isWhitespace(t[i])) {
            kept.push_back(t[i]);
            offsets.push_back(i);
        }
    }
    // Pads come off only when they complete a group, and at most two of them. "Zg===" keeps five
    // characters, so none is removed and the '=' at 2 is the error; "Zm9vY===" keeps eight, so two
    // are removed and the third, at 5, is the error.
    if (kept.size() % 4 == 0) {
        for (int pad = 0; pad < 2 && !kept.empty() && kept.back() == '='; ++pad)
            kept.pop_back();
    }
    const auto count = qsizetype(kept.size());
    Outcome outcome;
    qsizetype usable = count;
    for (qsizetype i = 0; i < count; ++i) {
        if (valueOf(kept[std::size_t(i)]) < 0) {
            outcome.kind = Kind::InvalidCharacter;
            outcome.position = offsets[std::size_t(i)];
            outcome.byte = static_cast<unsigned char>(kept[std::size_t(i)]);
            // Rounds down to the whole groups before the bad character: at index 5 that is 4
            // characters, hence 3 bytes.
            usable = i / 4 * 4;
            break;
        }
    }
    // A single character left over holds six bits, too few for a byte. An invalid character found
    // above takes precedence, even one that comes later in the text.
    if (outcome.kind == Kind::None && count % 4 == 1) {
        outcome.kind = Kind::LoneCharacter;
        // back() is the right entry only because no pad was removed in this case. Taking up to two
        // from a multiple of four leaves a remainder of 0, 3 or 2, never 1, so `kept` and
        // `offsets` still have the same length.
        outcome.position = offsets.back();
        outcome.byte = static_cast<unsigned char>(kept.back());
        usable = count - 1;
    }
    std::vector<char> bytes;
    unsigned bits = 0;
    int held = 0;
    for (qsizetype i = 0; i < usable; ++i) {
        bits = (bits << 6) | unsigned(valueOf(kept[std::size_t(i)]));
        held += 6;
        // A byte is ready once eight bits are held. After two characters 12 are held, 8 go out and
        // 4 stay. Bits still held at the end are dropped without a check, which is why "Zh"
        // decodes to "f" just as "Zg" does.
        if (held >= 8) {
            held -= 8;
            bytes.push_back(char(bits >> held));
            bits &= (1u << held) - 1;
        }
    }
    // An empty vector may give a null data(), from which QByteArray makes a null array that
    // compares equal to an empty one.
    outcome.bytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
    return outcome;
}

// An outcome as a failure message shows it, named by the path that had it.
QByteArray seen(const base64::DecodePath &path, const Outcome &outcome)
{
    return QByteArray(path.name) + ": " + describe(outcome);
}

// How far a decoding path goes: over whitespace and groups of four
// alphabet characters in a row, while their bytes fit.
base64::DecodedGroups expectedGroups(const QByteArray &text, qsizetype room)
{
    base64::DecodedGroups done;
    while (done.read < text.size()) {
        // Whitespace between groups is passed over even when no room is left, so `read` can go on
        // after `written` has stopped. For "Zm9v\nYmFy" and a room of 4, the result is 5 read and
        // 3 written.
        if (isWhitespace(text[done.read])) {
            ++done.read;
            continue;
        }
        const QByteArray group = text.mid(done.read, 4);
        // The four characters must be next to each other. A group split by whitespace, cut off by
        // the end of the text or holding a pad ends the run, and the rest is not the path's to
        // decode.
        if (group.size() < 4 || done.written + 3 > room ||
            std::any_of(group.cbegin(), group.cend(), [](char c) { return valueOf(c) < 0; }))
            break;
        done.read += 4;
        done.written += 3;
    }
    return done;
}

// decode() gives no bytes at all on failure.
Outcome whole(Outcome outcome)
{
    // reference() keeps the bytes of the groups before an error, as read() hands them out, so they
    // must go before it is compared with decode().
    if (outcome.kind != Kind::None)
        outcome.bytes.clear();
    return outcome;
}

Outcome decodeWith(const base64::DecodePath &path, const QByteArray &text)
{
    base64::DecodeError error;
    Outcome outcome;
    outcome.bytes = base64::decode(text, &error, path);
    outcome.kind = error.kind;
    outcome.position = error.position;
    outcome.byte = error.byte;
    return outcome;
}

// The text given to a StreamDecoder `piece` bytes at a time.
Outcome streamInPieces(const base64::DecodePath &path, const QByteArray &text, qsizetype piece)
{
    base64::StreamDecoder decoder(path);
    Outcome outcome;
    // One buffer serves each add() and the final finish(), so its bytes must be appended before
    // the next call overwrites them.
    QByteArray out(base64::StreamDecoder::mostDecoded(piece), Qt::Uninitialized);
    for (qsizetype at = 0; at < text.size() && !decoder.failed(); at += piece) {
        const QByteArrayView given =
            QByteArrayView(text).sliced(at, std::min(piece, text.size() - at));
        // The order in which the two arguments are evaluated does not matter: `out` is not shared,
        // so data() does not detach and both calls give the same address.
        outcome.bytes.append(out.constData(), decoder.add(given, out.data()));
    }
    // Called for an empty text too, when the loop never ran. The error is read only after it,
    // since a lone character can be told from an unfinished group only at the end of the text.
    if (!decoder.failed())
        outcome.bytes.append(out.constData(), decoder.finish(out.data()));
    outcome.kind = decoder.error().kind;
    outcome.position = decoder.error().position;
    outcome.byte = decoder.error().byte;
    return outcome;
}

// The length a count of the text's alphabet characters gives.
qint64 lengthFromCount(const QByteArray &text)
{
    const auto count =
        std::count_if(text.cbegin(), text.cend(), [](char c) { return valueOf(c) >= 0; });
    // Indexed by the characters left over after whole groups: one gives no byte, two give one and
    // three give two. "Zm9vYmE=" has seven alphabet characters, so 7 / 4 * 3 + 2 = 5.
    const int lastGroup[4] = {0, 0, 1, 2};
    return count / 4 * 3 + lastGroup[count % 4];
}

// Every path decodes the text as the reference does and counts what it
// counts; a text goes into the message only when they differ.
void checkEveryPath(const std::vector<base64::DecodePath> &decoders, const QByteArray &text)
{
    const Outcome wanted = whole(reference(text));
    const qint64 length = lengthFromCount(text);
    for (const base64::DecodePath &decoder : decoders) {
        const Outcome actual = decodeWith(decoder, text);
        // QCOMPARE returns from this helper only, not from the test that called it, so callers in
        // a loop must ask QTest::currentTestFailed().
        if (!same(actual, wanted))
            QCOMPARE(seen(decoder, actual) + " for " + text.toHex(),
                     seen(decoder, wanted) + " for " + text.toHex());
        // The length is compared for faulty texts as well, because decodedLength() counts alphabet
        // characters and does not judge the text.
        if (base64::decodedLength(text, decoder) != length)
            QCOMPARE(QByteArray(decoder.name) + " counts " +
                         QByteArray::number(base64::decodedLength(text, decoder)) + " for " +
                         text.toHex(),
                     QByteArray(decoder.name) + " counts " + QByteArray::number(length) + " for " +
                         text.toHex());
    }
}

// read() into pieces of `room` bytes in a larger buffer of sentinels; sets
// `fault` when a read passes its room or writes past what it returns, or
// when a finished decoder returns more.
Outcome readInPieces(const base64::DecodePath &path, const QByteArray &text, qsizetype room,
                     QByteArray &fault)
{
    constexpr char sentinel = '\x5a';
    base64::Decoder decoder(text, path);
    Outcome outcome;
    // The 16 bytes past the room belong to the buffer, so a write that runs over by up to that
    // much shows as a changed sentinel and harms no other memory.
    QByteArray piece(room + 16, sentinel);
    for (;;) {
        // Filled again before each read, or the bytes of the last one would look like writes past
        // what this one returned.
        piece.fill(sentinel);
        const qsizetype n = decoder.read(piece.data(), room);
        // The range must be checked first: cbegin() + n below is a valid iterator only when n lies
        // between 0 and the buffer's size.
        if (n < 0 || n > room)
            fault = "returned more than its room";
        else if (std::any_of(piece.cbegin() + n, piece.cend(),
                             [](char c) { return c != sentinel; }))
            fault = "wrote past what it returned";
        // Zero ends the loop both at the end of the text and at an error; decoder.error() tells
        // them apart afterwards.
        if (n <= 0 || !fault.isEmpty())
            break;
        outcome.bytes.append(piece.constData(), n);
    }
    // Once read() has returned zero it must go on doing so, after an error as well as at the end
    // of the text.
    if (decoder.read(piece.data(), room) != 0)
        fault = "read on after it finished";
    outcome.kind = decoder.error().kind;
    outcome.position = decoder.error().position;
    outcome.byte = decoder.error().byte;
    return outcome;
}

std::vector<base64::DecodePath> paths()
{
    return base64::availableDecodePaths();
}

base64::DecodePath findPath(const QByteArray &name)
{
    for (const base64::DecodePath &path : paths()) {
        if (name == path.name)
            return path;
    }
    // An unknown name gives an empty path, which initTestCase() recognises by its null name.
    return {};
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

QByteArray wrapped(const QByteArray &text, qsizetype width, const QByteArray &lineEnd)
{
    QByteArray lines;
    // The last line gets a line end too, however short it is. The width need not be a multiple of
    // four: 70 is 17 groups and 2 characters, so a break can fall inside a group.
    for (qsizetype i = 0; i < text.size(); i += width)
        lines += text.mid(i, width) + lineEnd;
    return lines;
}

// The layouts texts come in: as the encoder writes them, without padding,
// in MIME's and PEM's lines, in lines that split groups, and with a space
// after every fifth character, inside most groups.
enum class Layout { OneLine, Unpadded, Mime, Pem, SplitGroups, Spaced };

const struct
{
    Layout layout;
    const char *name;
} layouts[] = {{Layout::OneLine, "one line"},
               {Layout::Unpadded, "unpadded"},
               {Layout::Mime, "MIME lines of 76 and CRLF"},
               {Layout::Pem, "PEM lines of 64 and LF"},
               {Layout::SplitGroups, "lines of 70 and LF"},
               {Layout::Spaced, "a space every 5 characters"}};

QByteArray laidOut(const QByteArray &text, Layout layout)
{
    switch (layout) {
    case Layout::OneLine:
        return text;
    case Layout::Unpadded: {
        QByteArray unpadded = text;
        while (unpadded.endsWith('='))
            unpadded.chop(1);
        return unpadded;
    }
    case Layout::Mime:
        return wrapped(text, 76, "\r\n");
    case Layout::Pem:
        return wrapped(text, 64, "\n");
    case Layout::SplitGroups:
        return wrapped(text, 70, "\n");
    case Layout::Spaced:
        // The spaces after characters 5, 10, 15 and 20 split the second, third and fourth of each
        // five full groups, while the first and fifth stay whole. Decoding thus keeps changing
        // between whole and split groups.
        return wrapped(text, 5, " ");
    }
    return text;
}

// The 64 characters twice: 128 characters, 96 bytes, no padding.
const QByteArray twoAlphabets = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

QByteArray replaced(QByteArray text, qsizetype position, char byte)
{
    // `text` is a copy taken by value, so the caller's array keeps its bytes. The position must
    // lie inside the text.
    text[position] = byte;
    return text;
}

} // namespace

class TestBase64Decode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rfcVectors_data();
    void rfcVectors();
    void forgivingTexts_data();
    void forgivingTexts();
    void rejectedTexts_data();
    void rejectedTexts();
    void everyClassOfBadByte_data();
    void everyClassOfBadByte();
    void decodedLength_data();
    void decodedLength();

    void bestPathIsTheLastAvailable();
    void everyPathMatchesReferenceAtEveryLengthAndBadByte_data();
    void everyPathMatchesReferenceAtEveryLengthAndBadByte();
    void everyPathReadsEveryByteValueAtEveryPlaceOfTwoBlocks();
    void pathDecodesWholeGroupsInsideGuardPages_data();
    void pathDecodesWholeGroupsInsideGuardPages();
    void readInPiecesMatchesWholeDecode_data();
    void readInPiecesMatchesWholeDecode();
    void randomBytesRoundTrip_data();
    void randomBytesRoundTrip();
};

void TestBase64Decode::initTestCase()
{
    for (const char *name : pathNames) {
        if (!findPath(name).name)
            qInfo("decoding path %s: not built for this architecture or not run by this "
                  "processor, so not tested",
                  name);
    }
}

void TestBase64Decode::rfcVectors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty text gives no bytes") << QByteArray() << QByteArray();
    QTest::newRow("one byte, two pads") << QByteArray("Zg==") << QByteArray("f");
    QTest::newRow("two bytes, one pad") << QByteArray("Zm8=") << QByteArray("fo");
    QTest::newRow("three bytes, no pad") << QByteArray("Zm9v") << QByteArray("foo");
    QTest::newRow("four bytes") << QByteArray("Zm9vYg==") << QByteArray("foob");
    QTest::newRow("five bytes") << QByteArray("Zm9vYmE=") << QByteArray("fooba");
    QTest::newRow("six bytes") << QByteArray("Zm9vYmFy") << QByteArray("foobar");
}

void TestBase64Decode::rfcVectors()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    Outcome expected;
    expected.bytes = bytes;
    for (const base64::DecodePath &path : paths()) {
        QCOMPARE(seen(path, decodeWith(path, text)), seen(path, expected));
        QCOMPARE(base64::decodedLength(text, path), bytes.size());
        // Pieces this small cut groups and pads apart, so the decoder must carry an unfinished
        // group from one add() to the next.
        for (const qsizetype piece : {1, 2, 5})
            QCOMPARE(seen(path, streamInPieces(path, text, piece)), seen(path, expected));
    }
}

void TestBase64Decode::forgivingTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no padding, one byte") << QByteArray("Zg") << QByteArray("f");
    QTest::newRow("no padding, two bytes") << QByteArray("Zm9vYmE") << QByteArray("fooba");
    QTest::newRow("every kind of whitespace between characters")
        << QByteArray(" Z\tm\n9\fv\rY g = = ") << QByteArray("foob");
    QTest::newRow("whitespace only") << QByteArray(" \t\n\f\r") << QByteArray();
    QTest::newRow("MIME line break") << QByteArray("Zm9v\r\nYmFy\r\n") << QByteArray("foobar");
    QTest::newRow("whitespace between the pads") << QByteArray("Zg =\n=") << QByteArray("f");
    QTest::newRow("whitespace after one pad") << QByteArray("Zm8=\r\n\r\n") << QByteArray("fo");
    // 'Z' is 25 and 'h' is 33, together 0x661: the upper eight bits are 'f', and the 1 left in the
    // lower four is ignored.
    QTest::newRow("left-over bits not zero, one byte") << QByteArray("Zh==") << QByteArray("f");
    QTest::newRow("left-over bits not zero, unpadded") << QByteArray("Zh") << QByteArray("f");
    QTest::newRow("left-over bits not zero, two bytes") << QByteArray("Zm9=") << QByteArray("fo");
    QTest::newRow("every alphabet character")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
        << QByteArray::fromHex("00108310518720928b30d38f41149351559761969b71d79f8218a39259a7a29a"
                               "abb2dbafc31cb3d35db7e39ebbf3dfbf");
    QTest::newRow("plus and slash") << QByteArray("+/+/") << QByteArray("\xfb\xff\xbf", 3);
}

void TestBase64Decode::forgivingTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    Outcome expected;
    expected.bytes = bytes;
    for (const base64::DecodePath &path : paths()) {
        QCOMPARE(seen(path, decodeWith(path, text)), seen(path, expected));
        QCOMPARE(base64::decodedLength(text, path), bytes.size());
        for (const qsizetype piece : {1, 2, 5})
            QCOMPARE(seen(path, streamInPieces(path, text, piece)), seen(path, expected));
    }
}

void TestBase64Decode::rejectedTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QByteArray>("before"); // what read() returns first
    const int invalid = int(Kind::InvalidCharacter);
    const int lone = int(Kind::LoneCharacter);

    QTest::newRow("= inside a group")
        << QByteArray("Zm=v") << invalid << qsizetype(2) << int('=') << QByteArray();
    QTest::newRow("= between groups")
        << QByteArray("Zm9v=Zm9v") << invalid << qsizetype(4) << int('=') << QByteArray("foo");
    QTest::newRow("= after a whole group")
        << QByteArray("Zm9v=") << invalid << qsizetype(4) << int('=') << QByteArray("foo");
    QTest::newRow("= alone") << QByteArray("=") << invalid << qsizetype(0) << int('=')
                             << QByteArray();
    QTest::newRow("four =") << QByteArray("====") << invalid << qsizetype(0) << int('=')
                            << QByteArray();
    // Eight characters in all, so two pads are taken off, and the '=' that stays at 5 is the one
    // reported.
    QTest::newRow("three = making eight")
        << QByteArray("Zm9vY===") << invalid << qsizetype(5) << int('=') << QByteArray("foo");
    QTest::newRow("three = making five")
        << QByteArray("Zg===") << invalid << qsizetype(2) << int('=') << QByteArray();
    QTest::newRow("one = making three")
        << QByteArray("Zg=") << invalid << qsizetype(2) << int('=') << QByteArray();
    QTest::newRow("two = making five")
        << QByteArray("Zm9==") << invalid << qsizetype(3) << int('=') << QByteArray();
    QTest::newRow("pads followed by a group")
        << QByteArray("Zg==Zg==") << invalid << qsizetype(2) << int('=') << QByteArray();
    // The 'Q' makes nine characters without the whitespace, so no pad is taken off and the first
    // '=', at 6, is the error.
    QTest::newRow("pads followed by whitespace and a character")
        << QByteArray("Zm9vZg== \nQ") << invalid << qsizetype(6) << int('=') << QByteArray("foo");
    QTest::newRow("= inside a text with pads in place")
        << QByteArray("Z=9vYg==") << invalid << qsizetype(1) << int('=') << QByteArray();
    // Five characters without the space, so the '=' stays and is reported, as it comes before the
    // '!'.
    QTest::newRow("pad followed by an invalid byte")
        << QByteArray("Zm8= !") << invalid << qsizetype(3) << int('=') << QByteArray();
    QTest::newRow("lone character")
        << QByteArray("Zm9vY") << lone << qsizetype(4) << int('Y') << QByteArray("foo");
    QTest::newRow("lone character alone")
        << QByteArray("Q") << lone << qsizetype(0) << int('Q') << QByteArray();
    QTest::newRow("lone character between whitespace")
        << QByteArray("Zm9v\r\n Y \r\n") << lone << qsizetype(7) << int('Y') << QByteArray("foo");
    QTest::newRow("invalid byte wins over a lone character")
        << QByteArray("Z!m9v") << invalid << qsizetype(1) << int('!') << QByteArray();
    // Six characters, so none is alone, and the error is the invalid byte and not the 'Y' before
    // it.
    QTest::newRow("invalid byte after a lone character")
        << QByteArray("Zm9vY\x80") << invalid << qsizetype(5) << 0x80 << QByteArray("foo");
    QTest::newRow("URL-safe minus")
        << QByteArray("Zm9v-A==") << invalid << qsizetype(4) << int('-') << QByteArray("foo");
    QTest::newRow("URL-safe underscore")
        << QByteArray("Zm9_") << invalid << qsizetype(3) << int('_') << QByteArray();
    // The size is given because a QByteArray made from a plain string would end at the NUL.
    QTest::newRow("NUL byte") << QByteArray("Zm9v\0v==", 8) << invalid << qsizetype(4) << 0
                              << QByteArray("foo");
    QTest::newRow("byte 0xff") << QByteArray("\xffZm9") << invalid << qsizetype(0) << 0xff
                               << QByteArray();
    QTest::newRow("vertical tab is not whitespace")
        << QByteArray("Zm9v\vZm9v") << invalid << qsizetype(4) << 0x0b << QByteArray("foo");
    QTest::newRow("UTF-8 no-break space is not whitespace")
        << QByteArray("Zm9v\xc2\xa0") << invalid << qsizetype(4) << 0xc2 << QByteArray("foo");
}

void TestBase64Decode::rejectedTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(qsizetype, position);
    QFETCH(int, byte);
    QFETCH(QByteArray, before);
    Outcome expected;
    expected.kind = Kind(kind);
    expected.position = position;
    expected.byte = static_cast<unsigned char>(byte);
    for (const base64::DecodePath &path : paths()) {
        QCOMPARE(seen(path, decodeWith(path, text)), seen(path, expected));
        QByteArray fault;
        // decode() returns no bytes on failure, but read() has by then handed out the whole groups
        // before the error, so the expected bytes differ between the two checks.
        expected.bytes = before;
        QCOMPARE(seen(path, readInPieces(path, text, 3, fault)), seen(path, expected));
        QVERIFY2(fault.isEmpty(), fault.constData());
        // `expected` is shared by the loop over paths, and both the streamed check and the next
        // path's decode() expect no bytes.
        expected.bytes.clear();
        // Streamed, the same fault at the same place, in whatever pieces.
        for (const qsizetype piece : {1, 3, 7}) {
            Outcome streamed = streamInPieces(path, text, piece);
            // Only the error is compared here. readInPiecesMatchesWholeDecode() also compares the
            // bytes that streaming gives before an error.
            streamed.bytes.clear();
            QCOMPARE(seen(path, streamed), seen(path, expected));
        }
    }
}

void TestBase64Decode::everyClassOfBadByte_data()
{
    // Each byte replaces the character at a place chosen to fall inside,
    // at the start or at the end of a 32- or 64-byte block.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<int>("byte");
    const struct
    {
        const char *name;
        char byte;
        qsizetype position;
    } bytes[] = {
        {"NUL", '\0', 0},
        {"vertical tab", '\v', 1},
        {"unit separator 0x1f", '\x1f', 31},
        {"exclamation mark", '!', 32},
        {"asterisk, just below plus", '*', 33},
        {"comma, between plus and slash", ',', 45},
        {"URL-safe minus", '-', 62},
        {"full stop, just below slash", '.', 63},
        {"colon, just past nine", ':', 64},
        {"= in the middle", '=', 65},
        {"at sign, just below A", '@', 95},
        {"left bracket, just past Z", '[', 96},
        {"URL-safe underscore", '_', 100},
        {"backquote, just below a", '`', 111},
        {"left brace, just past z", '{', 120},
        {"DEL 0x7f", '\x7f', 126},
        {"0x80", '\x80', 127},
        {"0xab, whose low seven bits are +", '\xab', 5},
        {"0xc1, whose low seven bits are A", '\xc1', 70},
        {"0xff", '\xff', 40},
    };
    for (const auto &b : bytes) {
        // The cast to uchar keeps bytes from 0x80 up positive where char is signed; otherwise 0xff
        // would be stored as -1.
        QTest::addRow("%s at %d", b.name, int(b.position))
            << replaced(twoAlphabets, b.position, b.byte) << b.position << int(uchar(b.byte));
    }
    // Offsets count whitespace: the third line's sixth character.
    QByteArray mime = twoAlphabets + twoAlphabets;
    // A line takes 76 characters and two for its end, so the third starts at 2 * 78 = 156 and its
    // sixth character is at 161.
    mime = wrapped(mime, 76, "\r\n");
    QTest::newRow("minus on the third MIME line")
        << replaced(mime, 161, '-') << qsizetype(161) << int('-');
    // The text does not end in '=', so no pad is taken off, although its 256 characters are a
    // multiple of four.
    QTest::newRow("= on the third MIME line")
        << replaced(mime, 161, '=') << qsizetype(161) << int('=');
}

void TestBase64Decode::everyClassOfBadByte()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, position);
    QFETCH(int, byte);
    Outcome expected;
    expected.kind = Kind::InvalidCharacter;
    expected.position = position;
    expected.byte = static_cast<unsigned char>(byte);
    for (const base64::DecodePath &path : paths())
        QCOMPARE(seen(path, decodeWith(path, text)), seen(path, expected));
}

void TestBase64Decode::decodedLength_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("length");
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("padded, one byte") << QByteArray("Zg==") << qint64(1);
    QTest::newRow("unpadded, two bytes") << QByteArray("Zm8") << qint64(2);
    QTest::newRow("whitespace not counted") << QByteArray(" Zm9v\r\nYmFy\t") << qint64(6);
    QTest::newRow("two alphabets") << twoAlphabets << qint64(96);
    QTest::newRow("two alphabets in MIME lines") << wrapped(twoAlphabets, 76, "\r\n") << qint64(96);
    // Only the four characters of "Zm9v" count. The length is no sign that the text decodes.
    QTest::newRow("invalid bytes not counted") << QByteArray("Zm9v-_!\x80\xff") << qint64(3);
    QTest::newRow("lone character counts for no byte") << QByteArray("Zm9vY") << qint64(3);
}

void TestBase64Decode::decodedLength()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, length);
    for (const base64::DecodePath &path : paths())
        QCOMPARE(base64::decodedLength(text, path), length);
    // Without a path given, the result must be the same.
    QCOMPARE(base64::decodedLength(text), length);
}

void TestBase64Decode::bestPathIsTheLastAvailable()
{
    const std::vector<base64::DecodePath> available = paths();
    QVERIFY(!available.empty());
    QCOMPARE(QByteArray(available.front().name), QByteArray("scalar"));
    QCOMPARE(QByteArray(base64::bestDecodePath().name), QByteArray(available.back().name));
    // Both name and function are compared, since two entries could share either one.
    QVERIFY(base64::bestDecodePath().decodeGroups == available.back().decodeGroups);
}

void TestBase64Decode::everyPathMatchesReferenceAtEveryLengthAndBadByte_data()
{
    QTest::addColumn<int>("layout");
    for (const auto &layout : layouts)
        QTest::newRow(layout.name) << int(layout.layout);
}

void TestBase64Decode::everyPathMatchesReferenceAtEveryLengthAndBadByte()
{
    QFETCH(int, layout);
    const std::vector<base64::DecodePath> decoders = paths();
    // Whitespace and an alphabet character among them: a replaced
    // character may also leave a valid text or a lone character.
    const char bad[] = {'!', '=', '-', '_', '\0', '\x80', '\xff', '\v', '.', '@', ' ', 'A', '\n'};
    for (qsizetype n = 0; n <= 200; ++n) {
        const QByteArray text =
            laidOut(base64::encode(randomBytes(n, quint32(n) + 3)), Layout(layout));
        const Outcome expected = reference(text);
        // Guards the test itself: a layout that reference() rejected would turn the comparisons
        // below into comparisons of errors.
        QCOMPARE(expected.kind, Kind::None); // the layouts are all valid
        for (const base64::DecodePath &decoder : decoders) {
            QCOMPARE(seen(decoder, decodeWith(decoder, text)), seen(decoder, expected));
            QCOMPARE(base64::decodedLength(text, decoder), expected.bytes.size());
        }
        for (qsizetype p = 0; p < text.size(); ++p) {
            // Adding n moves the choice on by one with each length, so a place meets different
            // bytes over the lengths without trying the whole list each time.
            const QByteArray broken = replaced(text, p, bad[(p + n) % sizeof bad]);
            checkEveryPath(decoders, broken);
            // Ends the test at the first difference; without this the loops would go on to report
            // thousands more.
            if (QTest::currentTestFailed())
                return;
        }
    }
}

void TestBase64Decode::everyPathReadsEveryByteValueAtEveryPlaceOfTwoBlocks()
{
    // 128 characters are two of the widest vector blocks: each of the 256
    // byte values at each place, as a character, whitespace, padding or an
    // invalid byte.
    const std::vector<base64::DecodePath> decoders = paths();
    for (int value = 0; value < 256; ++value) {
        for (qsizetype p = 0; p < twoAlphabets.size(); ++p) {
            // The value '=' is valid padding at the last place only: at 126 a character follows
            // it, so it is an error there. A whitespace value leaves 127 characters, a valid
            // unpadded text of 95 bytes.
            checkEveryPath(decoders, replaced(twoAlphabets, p, char(value)));
            if (QTest::currentTestFailed())
                return;
        }
    }
}

void TestBase64Decode::pathDecodesWholeGroupsInsideGuardPages_data()
{
    QTest::addColumn<QByteArray>("path");
    for (const base64::DecodePath &path : paths())
        QTest::newRow(path.name) << QByteArray(path.name);
}

void TestBase64Decode::pathDecodesWholeGroupsInsideGuardPages()
{
#if defined(Q_OS_LINUX)
    // Text and room sit flush against a guard page, at the start and at the
    // end of theirs.
    QFETCH(QByteArray, path);
    const base64::DecodePath decoder = findPath(path);
    GuardedPages in(400);
    GuardedPages out(300);
    QVERIFY(in.begin() && out.begin());
    // 300 bytes fill 100 groups exactly, so the text has 400 characters and no pads, and any pad
    // in the texts below was put there by replaced().
    const QByteArray pool = base64::encode(randomBytes(300, 99));
    const QByteArray mime = wrapped(pool, 76, "\r\n");
    const QByteArray splitGroups = wrapped(pool, 70, "\n");
    const char others[] = {'\n', '!', '=', ' ', '\t', '\f', '\r', '\x80', '-'};
    for (qsizetype size = 0; size <= 260; ++size) {
        std::vector<QByteArray> texts = {pool.left(size), mime.left(size), splitGroups.left(size)};
        // The middle, the last character, and the places just outside the last 32 and the last 64
        // characters. Short texts make some of these negative, and the check below drops them.
        for (const qsizetype at : {size / 2, size - 1, size - 33, size - 65}) {
            if (at >= 0 && at < size)
                texts.push_back(replaced(pool.left(size), at, others[at % sizeof others]));
        }
        for (const QByteArray &text : texts) {
            // A room of 1000 is more than 260 characters can fill, so the text alone sets the
            // limit here.
            const base64::DecodedGroups all = expectedGroups(text, 1000);
            // Room for everything, for about half, and for nothing. With 12 bytes these are 12, 7
            // and 0, and 7 takes two groups and leaves a byte that is too little for a third.
            for (const qsizetype room : {all.written, all.written / 2 + 1, qsizetype(0)}) {
                const base64::DecodedGroups expected = expectedGroups(text, room);
                // What expectedGroups() passes over is whole groups and whitespace only, so
                // reference() decodes that part without an error.
                const QByteArray bytes = reference(text.left(expected.read)).bytes;
                for (char *src : {in.end() - size, in.begin()}) {
                    std::memcpy(src, text.constData(), std::size_t(size));
                    // The room ends where the buffer does, so a store wider than the room runs
                    // into the guard page. With no room, `dst` is the end itself and nothing may
                    // be written.
                    char *dst = out.end() - room;
                    const base64::DecodedGroups result = decoder.decodeGroups(src, size, dst, room);
                    const QByteArray where = text.toHex() + ", room " + QByteArray::number(room);
                    QVERIFY2(result.read == expected.read, where.constData());
                    QVERIFY2(result.written == expected.written, where.constData());
                    QVERIFY2(QByteArray(dst, result.written) == bytes, where.constData());
                }
            }
        }
    }
#else
    qInfo("guard pages are set up on Linux only; this test checks nothing here");
#endif
}

void TestBase64Decode::readInPiecesMatchesWholeDecode_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qsizetype>("room");
    for (const base64::DecodePath &path : paths()) {
        // Starts at 3, the bytes of one group. Most of the others lie around 24 and 48, the bytes
        // of 32 and 64 characters, and 100000 takes the whole text at once.
        for (const qsizetype room : {3, 4, 5, 7, 23, 24, 25, 47, 48, 49, 97, 1000, 100000})
            QTest::addRow("%s, room %d", path.name, int(room)) << QByteArray(path.name) << room;
    }
}

void TestBase64Decode::readInPiecesMatchesWholeDecode()
{
    QFETCH(QByteArray, path);
    QFETCH(qsizetype, room);
    const base64::DecodePath decoder = findPath(path);
    const QByteArray bytes = randomBytes(3001, 5);
    const QByteArray text = base64::encode(bytes);
    // 3001 bytes end in two pads and 2999 in one. The '!' falls inside a line and the '=' at the
    // start of a group, after 2250 bytes. The last text is 1000 whole groups and then a lone 'Q'
    // at 4000.
    const QByteArray texts[] = {
        text,
        wrapped(text, 76, "\r\n"),
        wrapped(base64::encode(bytes.left(2999)), 64, "\n"),
        replaced(wrapped(text, 76, "\r\n"), 2501, '!'),
        replaced(text, 3000, '='),
        laidOut(text, Layout::Spaced),
        text.left(4000) + "Q \n",
    };
    for (const QByteArray &t : texts) {
        QByteArray fault;
        const Outcome expected = reference(t);
        QCOMPARE(seen(decoder, readInPieces(decoder, t, room, fault)), seen(decoder, expected));
        QVERIFY2(fault.isEmpty(), fault.constData());
        // Given a piece of that size at a time, as a pipe gives it.
        QCOMPARE(seen(decoder, streamInPieces(decoder, t, room)), seen(decoder, expected));
    }
}

void TestBase64Decode::randomBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("path");
    for (const base64::DecodePath &path : paths())
        QTest::newRow(path.name) << QByteArray(path.name);
}

void TestBase64Decode::randomBytesRoundTrip()
{
    QFETCH(QByteArray, path);
    const base64::DecodePath decoder = findPath(path);
    for (qsizetype n = 0; n <= 300; ++n) {
        const QByteArray bytes = randomBytes(n, quint32(n) + 17);
        base64::DecodeError error;
        QCOMPARE(base64::decode(base64::encode(bytes), &error, decoder), bytes);
        QCOMPARE(error.kind, Kind::None);
    }
    // Large texts whole and in the converter's 1.5 MiB pieces, in MIME
    // lines too: long enough for every count to add up its counters often.
    for (const qsizetype n : {(1 << 20) + 1, (3 << 20) + 2}) {
        const QByteArray bytes = randomBytes(n, quint32(n));
        for (const QByteArray &text :
             {base64::encode(bytes), wrapped(base64::encode(bytes), 76, "\r\n")}) {
            QCOMPARE(base64::decodedLength(text, decoder), qint64(n));
            base64::DecodeError error;
            QVERIFY(base64::decode(text, &error, decoder) == bytes);
            QCOMPARE(error.kind, Kind::None);
            base64::Decoder pieces(text, decoder);
            QByteArray decoded;
            // A multiple of three, so it holds 524288 whole groups with nothing to spare.
            QByteArray piece(3 << 19, Qt::Uninitialized);
            // read() also returns zero at an error, so the error kind must be checked after the
            // loop and not just the bytes.
            while (const qsizetype got = pieces.read(piece.data(), piece.size()))
                decoded.append(piece.constData(), got);
            QCOMPARE(pieces.error().kind, Kind::None);
            QVERIFY(decoded == bytes);
        }
    }
}

// Runs without an application object, as no test here needs an event loop.
QTEST_APPLESS_MAIN(TestBase64Decode)
#include "tst_base64decode.moc"
