#ifndef OPTIMIZECONTROL_H
#define OPTIMIZECONTROL_H

#include "optimizer/picturelook.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <optional>

// What every format's optimiser shares: how it is stopped and tells its
// progress, why a picture was left as it is, and what it gives back.

// Why a picture's result is the picture itself.
enum class KeptReason {
    // It was not: a smaller result was proven.
    None,
    // Nothing smaller was found that shows the same.
    NotSmaller,
    // Its bytes are no picture this program optimises (AVIF, TIFF, ICO...).
    UnsupportedType,
    // Its header promises more than largestPixelCount pixels.
    TooManyPixels,
    // Decoding it would hold more than largestDecodedBytes.
    TooMuchMemory,
    // Truncated, corrupt or lying: its decoder refused it.
    Unreadable,
    // An animation that cannot be rewritten with every frame and timing proven.
    Animation,
    // A lossy WebP: re-encoding it could only lose more.
    Lossy,
    // Something it holds shows in a way no result could be proven to keep
    // (a colour description or metadata this program does not carry).
    CannotVerify,
    // The user stopped it.
    Cancelled,
};

// Stops a long optimisation and hears of its progress. Shared by every
// step of one picture's optimisation; may be read from any thread.
struct OptimizeControl
{
    // Set to stop: every optimiser checks it between its steps and gives
    // KeptReason::Cancelled.
    const std::atomic<bool> *cancelled = nullptr;
    // Called, from the optimising thread, with the share done, 0 to 1.
    std::function<void(double)> progress;
    // How long zopfli may take on one picture, in seconds of CPU, beyond
    // what the fast compressor's trials take.
    double zopfliSeconds = 2.0;

    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
    void report(double done) const
    {
        if (progress)
            progress(done);
    }
    // The same control for one step, its progress told as the part
    // [from, to] of the whole; valid while this one lives.
    OptimizeControl part(double from, double to) const
    {
        OptimizeControl step = *this;
        if (progress) {
            step.progress = [this, from, to](double done) { progress(from + (to - from) * done); };
        }
        return step;
    }
};

// What one format's optimiser gives: a smaller picture of the same type,
// already decoded again and proven to show the same, or the reason there
// is none.
struct FormatResult
{
    std::optional<QByteArray> bytes;
    KeptReason reason = KeptReason::NotSmaller;
    // The original's look, where the optimiser decoded it: the other types
    // are tried against it, not against a second decoding.
    std::optional<PictureLook> look;

    static FormatResult kept(KeptReason reason, std::optional<PictureLook> look = std::nullopt)
    {
        return {std::nullopt, reason, std::move(look)};
    }
    static FormatResult made(QByteArray bytes, std::optional<PictureLook> look = std::nullopt)
    {
        return {std::move(bytes), KeptReason::None, std::move(look)};
    }
};

#endif // OPTIMIZECONTROL_H
