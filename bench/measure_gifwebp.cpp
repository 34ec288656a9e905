// GIF, WebP and BMP results on real pictures, for bench/measure-gif-webp.
//
//   measure_gifwebp FILE...      one line per file: its bytes, the
//                                same-type and smallest results' bytes and
//                                types, why it was kept, the CPU seconds
//   measure_gifwebp --same A B   status 0 when B shows exactly as A does
//                                (another tool's output judged by our
//                                decoders), 1 when not, 2 when either
//                                cannot be read

#include "forms/picturetype.h"
#include "optimizer/bmpreader.h"
#include "optimizer/gifoptimizer.h"
#include "optimizer/jpegoptimizer.h"
#include "optimizer/optimizer.h"
#include "optimizer/pngoptimizer.h"
#include "optimizer/webpoptimizer.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <ctime>

namespace {

QByteArray readFile(const char *name)
{
    QFile file(QString::fromLocal8Bit(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArrayView(argv[1]) == "--same") {
        const std::optional<PictureLook> a = decodePicture(readFile(argv[2]));
        const std::optional<PictureLook> b = decodePicture(readFile(argv[3]));
        if (!a || !b)
            return 2;
        return showsTheSame(*a, *b) ? 0 : 1;
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes = readFile(argv[i]);
        const double start = cpuSeconds();
        const Optimization result = optimizePicture(bytes);
        const double spent = cpuSeconds() - start;
        const QByteArray reason = keptReasonText(result.keptReason).toUtf8().replace(' ', '_');
        std::printf("%s\t%lld\t%lld\t%s\t%lld\t%s\t%s\t%.3f\n", argv[i],
                    static_cast<long long>(bytes.size()),
                    static_cast<long long>(result.sameType.bytes.size()),
                    result.sameType.original ? "-" : result.sameType.subtype.constData(),
                    static_cast<long long>(result.smallest.bytes.size()),
                    result.smallest.original ? "-" : result.smallest.subtype.constData(),
                    reason.isEmpty() ? "-" : reason.constData(), spent);
    }
    return 0;
}
