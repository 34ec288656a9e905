#ifndef MEDIAN_H
#define MEDIAN_H

#include <algorithm>
#include <cstddef>
#include <vector>

// The middle value, or the mean of the two middle ones for an even count; 0
// for none. Header only and without Qt, so that the plain X clients, which
// link neither Qt nor benchsupport, share it with the rest.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

#endif // MEDIAN_H
