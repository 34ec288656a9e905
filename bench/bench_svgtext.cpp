// An SVG's data URI as compact URL-encoded text against its Base64 data
// URI, on the SVG pictures the project ships and makes (tests/svg and the
// program's icon): each URI's length, and its size gzipped alone (zlib at
// level 9, as a server sends it) and with Brotli at quality 11; per file
// and for the whole set.
//
//   build/bench/bench_svgtext [FILE.svg...]

#include "forms/compressedsizes.h"
#include "forms/outputforms.h"
#include "forms/svgtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Sizes in bytes of one URI, or, once added up with +=, of a whole set; main keeps one running
// total for each of the two forms.
struct Measured
{
    qint64 length = 0;
    qint64 gzip = 0;
    qint64 brotli = 0;

    Measured &operator+=(const Measured &other)
    {
        length += other.length;
        gzip += other.gzip;
        brotli += other.brotli;
        return *this;
    }
};

// Hands the URI over in one piece, its size announced beforehand. When finish() gives no result,
// both compressed sizes are -1 while the length still holds.
Measured measure(const QByteArray &uri)
{
    CompressedSizes sizes(uri.size());
    sizes.add(uri);
    const std::optional<CompressedSizes::Sizes> compressed = sizes.finish();
    return {uri.size(), compressed ? compressed->gzip : -1, compressed ? compressed->brotli : -1};
}

// Percentage saved by `ours` against `theirs`: 750 against 1000 gives 25.0, and 1100 against 1000
// gives -10.0, so a negative figure means ours is longer. The casts keep the division from being
// done in integers.
double shorter(qint64 ours, qint64 theirs)
{
    return 100.0 * (1.0 - double(ours) / double(theirs));
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    // Files named on the command line replace the default set instead of adding to it.
    if (files.isEmpty()) {
        const QDir set(QStringLiteral(TESSALINE_SVG_SET));
        for (const QString &name :
             set.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
            files << set.filePath(name);
        files << QStringLiteral(TESSALINE_ICON);
    }
    std::printf("%-26s %7s | %14s %14s | %14s %14s | %14s %14s\n", "file", "bytes", "Base64 URI",
                "text URI", "gzip Base64", "gzip text", "brotli Base64", "brotli text");
    Measured base64Total;
    Measured textTotal;
    for (const QString &path : std::as_const(files)) {
        QFile file(path);
        // One unreadable file ends the run before the totals, which would otherwise cover only
        // part of the set.
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray svg = file.readAll();
        // Both forms are built from the same bytes, so the sizes differ only by the encoding.
        const Measured base64 = measure(composeForm(OutputForm::Uri, "svg", svg.toBase64()));
        const Measured text = measure(svgDataUri(svg));
        base64Total += base64;
        textTotal += text;
        std::printf("%-26s %7lld | %14lld %8lld %4.1f%% | %14lld %8lld %4.1f%% | %14lld %8lld "
                    "%4.1f%%\n",
                    qPrintable(QFileInfo(path).fileName()), qlonglong(svg.size()),
                    qlonglong(base64.length), qlonglong(text.length),
                    shorter(text.length, base64.length), qlonglong(base64.gzip),
                    qlonglong(text.gzip), shorter(text.gzip, base64.gzip), qlonglong(base64.brotli),
                    qlonglong(text.brotli), shorter(text.brotli, base64.brotli));
    }
    // The percentages come from the summed sizes, so large files weigh more: 100 to 50 and 900 to
    // 810 are 50% and 10% alone, but 14% together. The column for the SVG's own bytes stays blank.
    std::printf("%-26s %7s | %14lld %8lld %4.1f%% | %14lld %8lld %4.1f%% | %14lld %8lld %4.1f%%\n",
                qPrintable(QStringLiteral("all %1").arg(files.size())), "",
                qlonglong(base64Total.length), qlonglong(textTotal.length),
                shorter(textTotal.length, base64Total.length), qlonglong(base64Total.gzip),
                qlonglong(textTotal.gzip), shorter(textTotal.gzip, base64Total.gzip),
                qlonglong(base64Total.brotli), qlonglong(textTotal.brotli),
                shorter(textTotal.brotli, base64Total.brotli));
    return 0;
}
