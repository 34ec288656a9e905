// `qorvel-tessaline --decode -o NEW` as a script runs it, against
// coreutils' `base64 -d > NEW`: --mib MiB (150) of bare Base64, then the
// same picture's HTML form inside a page, each decoded into a new file, the
// two commands in turn, --pairs times (9); the medians, the median of the
// pairs' ratios and --decode's peak resident memory; the bare Base64 again
// over a file with another name, which --decode writes over in place. Then
// --decode from a pipe of 1 GiB of Base64, and of NUL bytes, which it
// refuses at once.
//
//   build/bench/bench_decode [--mib 150] [--pairs 9] [--program PATH]

#include "bench/commandruns.h"
#include "bench/median.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void writeAll(int fd, const std::string &bytes)
{
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        die("write");
}

// The picture, its bare Base64 and its HTML form in a page.
void writeTexts(const std::string &picture, const std::string &bare, const std::string &page,
                long mib)
{
    // A PNG's signature, then bytes as random as a photo's.
    writeRandomFile(picture, mib * 3 / 4, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    if (std::system(("base64 -w0 '" + picture + "' > '" + bare + "'").c_str()) != 0)
        die("base64");
    const int out = open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        die("open");
    writeAll(out, "<!DOCTYPE html>\n<html><body>\n<p>A picture:</p>\n"
                  "<img alt=\"picture\" src=\"data:image/png;base64,");
    close(out);
    if (std::system(("cat '" + bare + "' >> '" + page + "'").c_str()) != 0)
        die("cat");
    const int tail = open(page.c_str(), O_WRONLY | O_APPEND);
    writeAll(tail, "\">\n</body></html>\n");
    close(tail);
}

// An earlier file of its own at `path`, with a second name: a file
// --decode -o writes over in place, as ">" writes any.
void writeLinkedFile(const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        die("open");
    writeAll(fd, "earlier");
    close(fd);
    if (link(path.c_str(), (path + ".other").c_str()) != 0)
        die("link");
}

// Into a new file, or with `inPlace` over one with another name.
void compare(const std::string &program, const std::string &what, const std::string &text,
             const std::string &bare, const std::string &dir, int pairs, bool inPlace = false)
{
    std::vector<double> ours, theirs, ratios;
    long peakKiB = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        const std::string first = dir + "/decoded.out";
        const std::string second = dir + "/base64.out";
        if (inPlace) {
            writeLinkedFile(first);
            writeLinkedFile(second);
        }
        const Run decode = successfulRun({program, "--decode", "-o", first, text});
        // base64 -d reads only bare Base64: the page's picture is measured
        // against it decoding the same picture's Base64 alone.
        // Over a file that is there, through a shell's ">".
        const Run base64 =
            inPlace ? successfulRun({"sh", "-c", "base64 -d \"$0\" > \"$1\"", bare, second})
                    : successfulRun({"base64", "-d", bare}, "/dev/null", second);
        for (const std::string &name : {first, second, first + ".other", second + ".other"})
            unlink(name.c_str());
        ours.push_back(decode.seconds * 1000);
        theirs.push_back(base64.seconds * 1000);
        ratios.push_back(decode.seconds / base64.seconds);
        peakKiB = std::max(peakKiB, decode.peakKiB);
        std::printf("%s, pair %d: --decode %.1f ms (peak %.1f MiB), base64 -d %.1f ms, ratio "
                    "%.2f\n",
                    what.c_str(), pair + 1, decode.seconds * 1000, decode.peakKiB / 1024.0,
                    base64.seconds * 1000, decode.seconds / base64.seconds);
    }
    std::printf("%s %s, medians of %d: --decode %.1f ms, base64 -d %.1f ms, median "
                "ratio %.2f, peak %.1f MiB\n",
                what.c_str(), inPlace ? "over a file with another name" : "into a new file", pairs,
                median(ours), median(theirs), median(ratios), peakKiB / 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    const RunOptions options = readRunOptions(argc, argv, {TESSALINE_PROGRAM, 150, 9});
    const std::string &program = options.program;
    const std::string dir = makeRunFolder("bench_decode");
    const std::string picture = dir + "/picture.png";
    const std::string bare = dir + "/picture.b64";
    const std::string page = dir + "/page.html";
    writeTexts(picture, bare, page, options.mib);

    compare(program, "bare", bare, bare, dir, options.pairs);
    compare(program, "page", page, bare, dir, options.pairs);
    compare(program, "bare", bare, bare, dir, options.pairs, true);

    const Run piped =
        timedRun({"sh", "-c",
                  "(printf iVBORw0KGgoAAAANSUhEUg; head -c 1073741824 /dev/zero | tr '\\0' A) | "
                  "\"$0\" --decode",
                  program});
    std::printf("1 GiB of Base64 from a pipe to /dev/null: %.0f ms, peak resident memory of the "
                "pipeline's largest %.1f MiB\n",
                piped.seconds * 1000, piped.peakKiB / 1024.0);
    const Run zeros = timedRun({program, "--decode"}, "/dev/zero", "/dev/null");
    std::printf("--decode < /dev/zero: status %d after %.0f ms, peak %.1f MiB\n", zeros.status,
                zeros.seconds * 1000, zeros.peakKiB / 1024.0);

    unlink(page.c_str());
    unlink(bare.c_str());
    unlink(picture.c_str());
    rmdir(dir.c_str());
    return 0;
}
