/*
 * Narrows the candidates in rounds, cheap measurements first and slow compression last.
 * encodeImage picks an Effort from the size of the canvas, filters the planned and given rasters,
 * and offers the results to a Finalists list that keeps the smallest. The survivors are then
 * compressed at level 12, ranked again, and the first may go through zopfli. Sizes include PLTE
 * and tRNS in both rounds, so that a palette image pays for its palette when compared with a
 * truecolour one.
 */
#include "optimizer/pngencoder.h"

#include "optimizer/pngfilters.h"
#include "optimizer/zlibstreams.h"

#include <algorithm>

namespace {

// How hard to try, by the size of the filtered stream: the trials'
// libdeflate level, whether rows are chosen by trial compression, how many
// of the best get libdeflate's strongest level and zopfli, and zopfli's
// iterations. Measured on the benchmark's set (bench/README.md): zopfli
// pays for its time on small streams only, where a few tens of
// milliseconds buy a few per cent; on larger ones the trials' choice of
// filters and reductions gives more for the same time.
struct Effort
{
    int trialLevel;
    bool rowTrials;
    int finalists;
    int zopfliFinalists;
    int zopfliIterations;
};

// The bounds are inclusive. A 100x100 canvas of 8-bit RGBA filters to 100 * 401 = 40100 bytes and
// gets the first row; a 500x500 one to 1000500 and gets the third.
Effort effortFor(qint64 streamBytes)
{
    if (streamBytes <= 64 << 10)
        return {12, true, 2, 1, 15};
    if (streamBytes <= 512 << 10)
        return {9, true, 2, 0, 0};
    if (streamBytes <= 4 << 20)
        return {6, false, 2, 0, 0};
    if (streamBytes <= 32 << 20)
        return {4, false, 2, 0, 0};
    return {4, false, 1, 0, 0};
}

// `size` ranks the trials of the first round, at the trial level. Once `zlib` is filled for the
// finalists, sizeOf takes its place.
struct Trial
{
    FilteredImage image;
    // The trial's compressed size, with the PLTE and tRNS chunks it needs.
    qsizetype size = 0;
    // The stream at libdeflate's strongest level, once made.
    QByteArray zlib;
};

// Holds at most `count` trials, smallest first. Among equal sizes the one offered earlier stays
// ahead.
class Finalists
{
public:
    explicit Finalists(int count)
        : count(std::size_t(count))
    {}

    void offer(Trial trial)
    {
        // Two strategies can settle on the same filter for every row; the copy would take a place
        // from a different candidate.
        for (const Trial &kept : trials) {
            if (kept.size == trial.size && kept.image.stream == trial.image.stream &&
                kept.image.header.colourType == trial.image.header.colourType)
                return;
        }
        const auto at = std::find_if(trials.begin(), trials.end(),
                                     [&](const Trial &kept) { return trial.size < kept.size; });
        // With 90 and 120 kept of two, a trial of 100 goes between them and pushes 120 out, while
        // one of 130 lands at index 2 and is refused.
        if (std::size_t(at - trials.begin()) >= count)
            return;
        trials.insert(at, std::move(trial));
        if (trials.size() > count)
            trials.pop_back();
    }

    std::vector<Trial> trials;

private:
    std::size_t count;
};

FilteredImage filteredOf(const PngRaster &raster, QByteArray stream)
{
    return {raster.header, raster.palette, raster.transparency, std::move(stream)};
}

// A chunk costs 12 bytes besides its data: length, type and CRC. Three palette colours cost 12 + 9
// = 21; an empty array costs nothing, as its chunk is not written.
qsizetype chunksBytes(const FilteredImage &image)
{
    const auto chunk = [](const QByteArray &data) { return data.isEmpty() ? 0 : 12 + data.size(); };
    return chunk(image.palette) + chunk(image.transparency);
}

qsizetype sizeOf(const Trial &trial)
{
    return trial.zlib.size() + chunksBytes(trial.image);
}

} // namespace

// `choices` is taken by value because its streams are moved out below. A null `rgba` means no
// reductions are planned, leaving the given rasters and streams.
std::optional<EncodedImage> encodeImage(EncodeChoices choices, const OptimizeControl &control)
{
    const std::vector<RasterPlan> plans =
        choices.rgba
            ? planReductions(*choices.rgba, choices.width, choices.height, choices.bitsPerSample)
            : std::vector<RasterPlan>{};
    // The header keeps its default RGBA colour type, so the effort follows the unreduced canvas
    // and is the same for all candidates.
    PngHeader widest;
    widest.width = choices.width;
    widest.height = choices.height;
    widest.bitDepth = quint8(choices.bitsPerSample);
    const Effort effort = effortFor(widest.filteredBytes());
    Finalists finalists(effort.finalists);

    const std::size_t rasterCount = plans.size() + choices.rasters.size();
    std::size_t done = 0;
    const auto tryRaster = [&](const PngRaster &raster) {
        for (const FilterStrategy strategy : allFilterStrategies) {
            // This leaves the lambda alone; the loops around it run on, and the check after them
            // ends the search.
            if (control.isCancelled())
                return;
            if (strategy == FilterStrategy::Trials && !effort.rowTrials)
                continue;
            QByteArray stream = filterRaster(raster, strategy);
            Trial trial;
            // A trial at level 12 is already the final stream and is kept; at lower levels the
            // size is enough.
            if (effort.trialLevel == 12) {
                trial.zlib = libdeflateZlib(stream, 12);
                trial.size = trial.zlib.size();
            } else {
                trial.size = libdeflateSize(stream, effort.trialLevel);
            }
            trial.image = filteredOf(raster, std::move(stream));
            trial.size += chunksBytes(trial.image);
            finalists.offer(std::move(trial));
        }
        control.report(0.5 * double(++done) / double(rasterCount));
    };
    for (const RasterPlan &plan : plans) {
        tryRaster(
            makeRaster(plan, *choices.rgba, choices.width, choices.height, choices.bitsPerSample));
    }
    for (const PngRaster &raster : choices.rasters)
        tryRaster(raster);
    for (FilteredImage &image : choices.streams) {
        Trial trial;
        trial.zlib = libdeflateZlib(image.stream, effort.trialLevel);
        trial.size = trial.zlib.size() + chunksBytes(image);
        // A stream from a weaker level must not pass for a final one: emptied, it is made again at
        // level 12 if it reaches the finalists.
        if (effort.trialLevel != 12)
            trial.zlib.clear();
        trial.image = std::move(image);
        finalists.offer(std::move(trial));
    }
    if (control.isCancelled() || finalists.trials.empty())
        return std::nullopt;

    for (Trial &trial : finalists.trials) {
        if (trial.zlib.isEmpty())
            trial.zlib = libdeflateZlib(trial.image.stream, 12);
    }
    control.report(0.6);
    // The order can change at the stronger level, and zopfli takes its candidates from the front.
    std::stable_sort(finalists.trials.begin(), finalists.trials.end(),
                     [](const Trial &a, const Trial &b) { return sizeOf(a) < sizeOf(b); });

    double budget = control.zopfliSeconds;
    const int zopfliCount = std::min<int>(effort.zopfliFinalists, int(finalists.trials.size()));
    for (int i = 0; i < zopfliCount && budget > 0; ++i) {
        Trial &trial = finalists.trials[std::size_t(i)];
        const double start = threadCpuSeconds();
        std::optional<QByteArray> zopfli =
            zopfliZlib(trial.image.stream, effort.zopfliIterations, control, budget);
        // Zopfli's runs share one budget, charged in this thread's CPU time.
        budget -= threadCpuSeconds() - start;
        if (control.isCancelled())
            return std::nullopt;
        // No result, or one no smaller, leaves libdeflate's stream in place.
        if (zopfli && zopfli->size() < trial.zlib.size())
            trial.zlib = std::move(*zopfli);
        control.report(0.6 + 0.4 * double(i + 1) / zopfliCount);
    }
    const Trial &best =
        *std::min_element(finalists.trials.begin(), finalists.trials.end(),
                          [](const Trial &a, const Trial &b) { return sizeOf(a) < sizeOf(b); });
    return EncodedImage{best.image.header, best.image.palette, best.image.transparency, best.zlib};
}
