#include "optimizer/jpegscansearch.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <map>

namespace {

// Where the spectrum of AC coefficients may be split in two, after the
// coefficient given in zigzag order.
constexpr std::array<int, 5> splits = {2, 5, 8, 12, 18};

using ScanKey = std::array<int, 5>;

ScanKey keyOf(const jpeg_scan_info &scan)
{
    int components = 0;
    for (int i = 0; i < scan.comps_in_scan; ++i)
        components |= 1 << scan.component_index[i];
    return {components, scan.Ss, scan.Se, scan.Ah, scan.Al};
}

jpeg_scan_info scanOf(int components, int Ss, int Se, int Ah, int Al)
{
    jpeg_scan_info scan{};
    for (int c = 0; c < MAX_COMPONENTS; ++c) {
        if (components & (1 << c))
            scan.component_index[scan.comps_in_scan++] = c;
    }
    scan.Ss = Ss;
    scan.Se = Se;
    scan.Ah = Ah;
    scan.Al = Al;
    return scan;
}

// How the DC coefficients are sent: in groups of components, each group
// one scan, and at successive approximation `Al` (0 or 1).
struct DcPlan
{
    std::vector<int> groups;
    int Al = 0;

    void firstScans(JpegScript &script) const
    {
        for (const int group : groups)
            script.push_back(scanOf(group, 0, 0, 0, Al));
    }
    void refinements(JpegScript &script) const
    {
        if (Al == 1) {
            for (const int group : groups)
                script.push_back(scanOf(group, 0, 0, 1, 0));
        }
    }
};

// The AC coefficients of one component: first sent at successive
// approximation `Al` in one band or split in two, then refined bit by bit
// down to 0 in the whole band.
struct AcPlan
{
    int Al = 0;
    // 0 for the whole band, else the last coefficient of the first band.
    int split = 0;

    void firstScans(int component, JpegScript &script) const
    {
        const int mask = 1 << component;
        if (split == 0) {
            script.push_back(scanOf(mask, 1, 63, 0, Al));
        } else {
            script.push_back(scanOf(mask, 1, split, 0, Al));
            script.push_back(scanOf(mask, split + 1, 63, 0, Al));
        }
    }
    static void refinement(int component, int Ah, JpegScript &script)
    {
        script.push_back(scanOf(1 << component, 1, 63, Ah, Ah - 1));
    }
};

class ScanSearch
{
public:
    ScanSearch(JpegReader &source, jvirt_barray_ptr *coefficients, const JpegMarkers &markers,
               const OptimizeControl &control)
        : m_source(source)
        , m_coefficients(coefficients)
        , m_markers(markers)
        , m_control(control)
    {
        const j_decompress_ptr info = source.info();
        m_components = info->num_components;
        // Chroma is smoother: fewer of its low bits are worth sending apart.
        const bool chroma = info->jpeg_color_space == JCS_YCbCr;
        for (int c = 0; c < m_components; ++c)
            m_maxAl.push_back(chroma && c > 0 ? 2 : 3);
        m_dcPlans = dcPlans();
    }

    std::optional<QByteArray> run();

private:
    std::vector<DcPlan> dcPlans() const;
    int blocksInMcu(int group) const;
    // Writes `scans` and notes the size of each progressive scan; keeps
    // the picture if it is `whole` and the smallest yet.
    void write(const JpegScans &scans, bool whole);
    void measure(const JpegScript &script) { write({script, false}, false); }
    void tryWhole(const JpegScript &script) { write({script, false}, true); }
    // The best plan measured for each component's AC coefficients.
    std::optional<qint64> choose(int component, AcPlan &plan) const;
    std::optional<qint64> cost(const JpegScript &script) const;
    std::optional<qint64> cost(int component, const AcPlan &plan) const;
    std::optional<qint64> cost(const DcPlan &plan) const;
    const DcPlan &nextDcPlan() { return m_dcPlans[m_trials++ % m_dcPlans.size()]; }
    void report() const;

    JpegReader &m_source;
    jvirt_barray_ptr *m_coefficients;
    const JpegMarkers &m_markers;
    const OptimizeControl &m_control;
    int m_components = 0;
    std::vector<int> m_maxAl;
    std::vector<DcPlan> m_dcPlans;
    std::map<ScanKey, qint64> m_costs;
    std::size_t m_trials = 0;
    std::optional<QByteArray> m_best;
};

int ScanSearch::blocksInMcu(int group) const
{
    int blocks = 0;
    for (int c = 0; c < m_components; ++c) {
        if (group & (1 << c)) {
            const jpeg_component_info &component = m_source.info()->comp_info[c];
            blocks += component.h_samp_factor * component.v_samp_factor;
        }
    }
    return blocks;
}

std::vector<DcPlan> ScanSearch::dcPlans() const
{
    std::vector<std::vector<int>> groupings;
    std::vector<int> separate;
    for (int c = 0; c < m_components; ++c)
        separate.push_back(1 << c);
    groupings.push_back(separate);
    const int all = (1 << m_components) - 1;
    const auto fits = [this](int group) { return blocksInMcu(group) <= C_MAX_BLOCKS_IN_MCU; };
    if (m_components > 1 && m_components <= MAX_COMPS_IN_SCAN && fits(all))
        groupings.push_back({all});
    if (m_components == 3 && fits(6))
        groupings.push_back({1, 6});
    std::vector<DcPlan> plans;
    for (const int Al : {0, 1}) {
        for (const std::vector<int> &groups : groupings)
            plans.push_back({groups, Al});
    }
    return plans;
}

void ScanSearch::write(const JpegScans &scans, bool whole)
{
    std::optional<QByteArray> written =
        writeJpeg(m_source, m_coefficients, scans, m_markers, &m_control);
    report();
    if (!written)
        return;
    const std::vector<JpegScanCost> costs = scanCosts(*written);
    const j_decompress_ptr info = m_source.info();
    qint64 scanBytes = 0;
    bool progressive = false;
    for (const JpegScanCost &scan : costs) {
        int components = 0;
        for (const int id : scan.componentIds) {
            for (int c = 0; c < m_components; ++c) {
                if (info->comp_info[c].component_id == id)
                    components |= 1 << c;
            }
        }
        m_costs[{components, scan.Ss, scan.Se, scan.Ah, scan.Al}] = scan.bytes;
        scanBytes += scan.bytes;
        progressive = progressive || scan.Ss != 0 || scan.Se != 63;
    }
    // What is not a scan (SOI, markers, quantisation tables, the frame,
    // EOI), the same in every progressive script.
    if (progressive)
        m_costs[{0, 0, 0, 0, 0}] = written->size() - scanBytes;
    if (whole && (!m_best || written->size() < m_best->size()))
        m_best = std::move(written);
}

std::optional<qint64> ScanSearch::choose(int component, AcPlan &plan) const
{
    std::optional<qint64> least;
    for (int Al = 0; Al <= m_maxAl[std::size_t(component)]; ++Al) {
        for (int split = 0; split <= 62; ++split) {
            const AcPlan other{Al, split};
            const std::optional<qint64> bytes = cost(component, other);
            if (bytes && (!least || *bytes < *least)) {
                least = bytes;
                plan = other;
            }
        }
    }
    return least;
}

std::optional<qint64> ScanSearch::cost(const JpegScript &script) const
{
    qint64 total = 0;
    for (const jpeg_scan_info &scan : script) {
        const auto found = m_costs.find(keyOf(scan));
        if (found == m_costs.end())
            return std::nullopt;
        total += found->second;
    }
    return total;
}

std::optional<qint64> ScanSearch::cost(int component, const AcPlan &plan) const
{
    JpegScript script;
    plan.firstScans(component, script);
    for (int Ah = plan.Al; Ah > 0; --Ah)
        AcPlan::refinement(component, Ah, script);
    return cost(script);
}

std::optional<qint64> ScanSearch::cost(const DcPlan &plan) const
{
    JpegScript script;
    plan.firstScans(script);
    plan.refinements(script);
    return cost(script);
}

void ScanSearch::report() const
{
    // Three sequential trials, libjpeg's progression, one progressive trial
    // per level and per split, and the whole progressive script.
    const double planned = 3.0 + 1.0 + 4.0 + double(splits.size()) + 1.0;
    m_control.report(std::min(1.0, double(m_trials) / planned));
}

std::optional<QByteArray> ScanSearch::run()
{
    // Sequential: every component in one scan, each in its own, and for
    // YCbCr the luma apart from the two chroma components.
    tryWhole({});
    ++m_trials;
    if (m_components > 1) {
        JpegScript separate;
        for (int c = 0; c < m_components; ++c)
            separate.push_back(scanOf(1 << c, 0, 63, 0, 0));
        tryWhole(separate);
    }
    ++m_trials;
    if (m_components == 3 && blocksInMcu(6) <= C_MAX_BLOCKS_IN_MCU)
        tryWhole({scanOf(1, 0, 63, 0, 0), scanOf(6, 0, 63, 0, 0)});
    ++m_trials;

    // libjpeg's own progressive script, whole, and its scans measured.
    write({{}, true}, true);
    ++m_trials;

    // Then each component's successive approximation level, on the whole
    // band, its refinements measured with its deepest level.
    const int deepest = *std::max_element(m_maxAl.begin(), m_maxAl.end());
    for (int Al = 0; Al <= deepest && !m_control.isCancelled(); ++Al) {
        JpegScript script;
        const DcPlan &dc = nextDcPlan();
        dc.firstScans(script);
        for (int c = 0; c < m_components; ++c) {
            if (Al <= m_maxAl[std::size_t(c)])
                AcPlan{Al, 0}.firstScans(c, script);
        }
        for (int c = 0; c < m_components; ++c) {
            if (Al == m_maxAl[std::size_t(c)]) {
                for (int Ah = Al; Ah > 0; --Ah)
                    AcPlan::refinement(c, Ah, script);
            }
        }
        dc.refinements(script);
        measure(script);
    }
    std::vector<AcPlan> chosen(static_cast<std::size_t>(m_components));
    for (int c = 0; c < m_components; ++c)
        choose(c, chosen[std::size_t(c)]);
    // Then the split of each component's spectrum at its chosen level.
    for (std::size_t i = 0; i < splits.size() && !m_control.isCancelled(); ++i) {
        JpegScript script;
        const DcPlan &dc = nextDcPlan();
        dc.firstScans(script);
        for (int c = 0; c < m_components; ++c)
            AcPlan{chosen[std::size_t(c)].Al, splits[i]}.firstScans(c, script);
        dc.refinements(script);
        measure(script);
    }
    for (int c = 0; c < m_components; ++c)
        choose(c, chosen[std::size_t(c)]);
    const DcPlan *dc = nullptr;
    std::optional<qint64> leastDc;
    for (const DcPlan &plan : m_dcPlans) {
        const std::optional<qint64> bytes = cost(plan);
        if (bytes && (!leastDc || *bytes < *leastDc)) {
            leastDc = bytes;
            dc = &plan;
        }
    }
    if (m_control.isCancelled())
        return std::nullopt;

    // The whole script: DC first, then each component's low frequencies
    // before the high ones, then the refinements, coarse before fine.
    if (dc) {
        JpegScript script;
        dc->firstScans(script);
        JpegScript firsts;
        for (int c = 0; c < m_components; ++c)
            chosen[std::size_t(c)].firstScans(c, firsts);
        std::stable_sort(
            firsts.begin(), firsts.end(),
            [](const jpeg_scan_info &a, const jpeg_scan_info &b) { return a.Ss < b.Ss; });
        script.insert(script.end(), firsts.begin(), firsts.end());
        for (int Ah = deepest; Ah > 0; --Ah) {
            if (Ah == 1)
                dc->refinements(script);
            for (int c = 0; c < m_components; ++c) {
                if (Ah <= chosen[std::size_t(c)].Al)
                    AcPlan::refinement(c, Ah, script);
            }
        }
        const std::optional<qint64> predicted = cost(script);
        const auto header = m_costs.find({0, 0, 0, 0, 0});
        // Written only where it can be the smallest.
        if (predicted && header != m_costs.end() &&
            (!m_best || *predicted + header->second < m_best->size()))
            tryWhole(script);
    }
    if (m_control.isCancelled())
        return std::nullopt;
    return std::move(m_best);
}

} // namespace

std::vector<JpegScanCost> scanCosts(QByteArrayView jpeg)
{
    std::vector<JpegScanCost> scans;
    const auto byte = [&jpeg](qsizetype at) { return quint8(jpeg[at]); };
    qsizetype at = 2;
    qsizetype tables = -1;
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const quint8 marker = byte(at + 1);
        if (marker == 0xD9)
            break;
        const qsizetype length = qFromBigEndian<quint16>(jpeg.data() + at + 2);
        const qsizetype start = at;
        at += 2 + length;
        if (marker == 0xC4) {
            if (tables < 0)
                tables = start;
            continue;
        }
        if (marker != 0xDA) {
            tables = -1;
            continue;
        }
        // Its header: the components' IDs, then Ss, Se, Ah and Al.
        JpegScanCost scan;
        const qsizetype count = length >= 3 ? byte(start + 4) : 0;
        if (length != 6 + 2 * count || at > jpeg.size())
            break;
        for (qsizetype i = 0; i < count; ++i)
            scan.componentIds.push_back(byte(start + 5 + 2 * i));
        const qsizetype spectrum = start + 5 + 2 * count;
        scan.Ss = byte(spectrum);
        scan.Se = byte(spectrum + 1);
        scan.Ah = byte(spectrum + 2) >> 4;
        scan.Al = byte(spectrum + 2) & 15;
        // The entropy-coded data runs to the next marker but a restart.
        while (at + 1 < jpeg.size() &&
               !(byte(at) == 0xFF && byte(at + 1) != 0 && (byte(at + 1) & 0xF8) != 0xD0))
            ++at;
        scan.bytes = at - (tables >= 0 ? tables : start);
        scans.push_back(scan);
        tables = -1;
    }
    return scans;
}

std::optional<QByteArray> smallestJpeg(JpegReader &source, jvirt_barray_ptr *coefficients,
                                       const JpegMarkers &markers, const OptimizeControl &control)
{
    return ScanSearch(source, coefficients, markers, control).run();
}
