/*
 * Computes a raw image's white-balance multipliers and the colour temperature that goes with them.
 * choose tries its sources in a fixed order: the file's camera multipliers, then the file's
 * as-shot white point through the colour model, then grey-world means when the automatic balance
 * is on and means were given, then D65 through the colour model, then the file's pre_mul values,
 * then all ones. Every successful path ends in normalise, so the smallest of the camera's colours
 * becomes 1. greyWorldMeans produces the grey-world means: it sums bands of block rows in parallel
 * and merges them afterwards.
 */
#include "WhiteBalance.h"

#include "io/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kaldris {

namespace {

// Scales the first n multipliers so the smallest becomes exactly 1, and sets the unused slots to
// 1. It returns false, leaving mul unchanged, as soon as one of the n values is zero, negative,
// NaN or infinite. Example: {4, 2, 3} with n 3 gives {2, 1, 1.5, 1}.
bool normalise(double mul[4], int n)
{
    double lo = 0;
    for (int c = 0; c < n; ++c) {
        // The negated test also rejects NaN, because every comparison with NaN is false.
        if (!(mul[c] > 0) || !std::isfinite(mul[c]))
            return false;
        // The first colour seeds the minimum, so no sentinel start value is needed.
        lo = c == 0 ? mul[c] : std::min(lo, mul[c]);
    }
    for (int c = 0; c < n; ++c)
        mul[c] /= lo;
    // Slots past n are filled so that callers can copy all four values without checking n.
    for (int c = n; c < 4; ++c)
        mul[c] = 1;
    return true;
}

}

// A multiplier is the inverse of the camera's response to neutral grey. A non-positive response
// becomes 0, which normalise rejects, so the result is false rather than an infinite multiplier.
// Example: neutral {0.5, 1, 0.8} gives {2, 1, 1.25}.
bool WhiteBalance::fromNeutral(const double neutral[4], int n, double mul[4])
{
    for (int c = 0; c < n; ++c)
        mul[c] = neutral[c] > 0 ? 1.0 / neutral[c] : 0.0;
    return normalise(mul, n);
}

WhiteBalance::Choice WhiteBalance::choose(const kaldris_data_t &d, const CfaLayout &cfa, const ColorModel &model,
                                          const double *greyMeans)
{
    Choice ch;
    const int n = cfa.colours;
    // One colour needs no balance, so the default Choice is returned: daylight source, all ones,
    // 6504 K.
    if (n == 1)
        return ch;
    const kaldris_output_params_t &p = d.params;
    const kaldris_colordata_t &col = d.color;

    if (p.use_camera_wb) {
        double mul[4] = {col.cam_mul[0], col.cam_mul[1], col.cam_mul[2], col.cam_mul[3]};
        // With four colours and no usable fourth value, the second green takes the first green's
        // multiplier.
        if (n == 4 && !(mul[3] > 0))
            mul[3] = mul[1];
        // The camera multipliers win whenever all n of them are positive and finite.
        if (normalise(mul, n)) {
            ch.source = AsShot;
            std::copy(mul, mul + 4, ch.mul);
            // The neutral is rebuilt from the normalised multipliers to find the temperature.
            // Those multipliers are all positive and the padding slots are 1, so this never
            // divides by zero.
            double neutral[4] = {1 / mul[0], 1 / mul[1], 1 / mul[2], 1 / mul[3]};
            double xy[2];
            // When the model gives no chromaticity, the default 6504 stays as the temperature.
            if (model.xyForNeutral(neutral, xy))
                ch.cct = ColorModel::cctForXy(xy);
            return ch;
        }
        // Reached only when the camera multipliers were unusable.
        const double xy[2] = {col.as_shot_white_xy[0], col.as_shot_white_xy[1]};
        // The as-shot white is used only as a valid chromaticity: both coordinates positive and
        // their sum below 1.
        if (xy[0] > 0 && xy[1] > 0 && xy[0] + xy[1] < 1) {
            double neutral[4];
            model.neutralForXy(xy, neutral);
            if (fromNeutral(neutral, n, ch.mul)) {
                ch.source = AsShot;
                ch.cct = ColorModel::cctForXy(xy);
                return ch;
            }
        }
    }
    // The automatic balance runs when camera balance is off or neither as-shot source worked. It
    // needs means to be given and every camera colour's mean to be positive.
    if (p.use_auto_wb && greyMeans && fromNeutral(greyMeans, n, ch.mul)) {
        ch.source = Automatic;
        double xy[2];
        if (model.xyForNeutral(greyMeans, xy))
            ch.cct = ColorModel::cctForXy(xy);
        return ch;
    }

    // Set before the attempts so that both daylight fallbacks report the D65 temperature.
    ch.source = Daylight;
    ch.cct = 6504;
    if (daylight(model, n, ch.mul))
        return ch;
    // Without a daylight answer from the model, the file's own daylight multipliers are used, with
    // the same second-green rule as the camera multipliers.
    double mul[4] = {col.pre_mul[0], col.pre_mul[1], col.pre_mul[2], col.pre_mul[3]};
    if (n == 4 && !(mul[3] > 0))
        mul[3] = mul[1];
    if (normalise(mul, n))
        std::copy(mul, mul + 4, ch.mul);
    else
        std::fill(ch.mul, ch.mul + 4, 1.0);
    return ch;
}

bool WhiteBalance::daylight(const ColorModel &model, int n, double mul[4])
{
    // When fromFile is false, the model is not asked and the result is false.
    if (!model.fromFile())
        return false;
    double neutral[4];
    model.neutralForXy(WhiteD65, neutral);
    return fromNeutral(neutral, n, mul);
}

void WhiteBalance::fillDaylight(kaldris_data_t &d)
{
    float *pre = d.color.pre_mul;
    std::fill(pre, pre + 4, 1.0f);
    // CFA data carries one component per pixel. Otherwise the decoder's colour count, clamped to
    // 1..4, is the component count.
    const int components = d.idata.filters ? 1 : std::clamp(d.idata.colors, 1, 4);
    const CfaLayout cfa = CfaLayout::fromData(d, components);
    const int n = cfa.colours;
    double mul[4];
    // Fewer than three colours, no daylight answer or no positive green leaves the 1 1 1 1 filled
    // above.
    if (n < 3 || !daylight(ColorModel(d, cfa), n, mul) || !(mul[1] > 0))
        return;
    // The values are normalised to green rather than to the smallest. Example: mul {1, 1.25, 2}
    // gives {0.8, 1, 1.6}.
    for (int c = 0; c < n; ++c)
        pre[c] = float(mul[c] / mul[1]);
    // A second green that the rendering folds into the first shares its multiplier.
    if (n == 3)
        pre[3] = pre[1];
}

bool WhiteBalance::greyWorldMeans(const RawView &raw, const BlackScale &black, const CfaLayout &cfa, int threads,
                                  double means[4])
{
    // A block is one pattern period; data with several components per pixel uses one-pixel blocks.
    const int br = cfa.kind == CfaLayout::Components ? 1 : cfa.rows;
    const int bc = cfa.kind == CfaLayout::Components ? 1 : cfa.cols;
    // Integer division drops the partial blocks at the right and bottom edges. Example: width 6001
    // with a 2-column pattern gives 3000 blocks.
    const int blockRows = raw.height / br, blockCols = raw.width / bc;
    if (blockRows <= 0 || blockCols <= 0)
        return false;
    const int comps = raw.components;
    // Any value at or above this, as normaliseRow leaves it, marks its whole block as clipped.
    const float clip = 0.98f;

    struct Sums {
        double sum[4] = {0, 0, 0, 0};
        double count[4] = {0, 0, 0, 0};
    };
    // An estimate: large frames are sampled every other block row.
    const int step = size_t(raw.width) * raw.height > 4000000 ? 2 : 1;
    // Up to four bands for each worker workerCount allows, and never more bands than block rows,
    // so every band holds at least one block row.
    const size_t bands = std::min<size_t>(size_t(blockRows), size_t(workerCount(threads, 64)) * 4);
    std::vector<Sums> partial(bands);
    parallelFor(bands, threads, [&](size_t band) {
        // Summed here and stored once: neighbouring bands' sums share cache
        // lines, and every core writing into them would take turns.
        Sums s;
        // The block rows are split evenly. Example: 1000 block rows in 32 bands give band 0 rows
        // 0..30 and band 1 rows 31..61.
        const int b0 = int(size_t(blockRows) * band / bands), b1 = int(size_t(blockRows) * (band + 1) / bands);
        // Holds one pattern period of normalised rows and is reused for every block row of the
        // band.
        std::vector<float> rows(size_t(br) * raw.width * comps);
        // The colour of each position within one pattern period of rows, worked out once per band.
        // Colours the CFA does not have go to slot 4, which is summed but never kept.
        std::vector<uint8_t> colourOf(size_t(br) * raw.width * comps);
        for (int i = 0; i < br; ++i)
            for (int x = 0; x < raw.width; ++x)
                for (int k = 0; k < comps; ++k) {
                    // Multi-component pixels use the component index as the colour, except a
                    // folded fourth green, which counts as green 1.
                    int c = comps == 1 ? cfa.colourAt(i, x) : ((cfa.foldedGreen && k == 3) ? 1 : k);
                    colourOf[(size_t(i) * raw.width + x) * comps + k] = uint8_t(c < cfa.colours ? c : 4);
                }
        double bs[5], bn[5];
        for (int by = b0; by < b1; ++by) {
            // The test uses the absolute block row, so the sampled rows are the same however the
            // bands are split.
            if (by % step)
                continue;
            for (int i = 0; i < br; ++i)
                black.normaliseRow(raw, by * br + i, rows.data() + size_t(i) * raw.width * comps);
            for (int bx = 0; bx < blockCols; ++bx) {
                std::fill(bs, bs + 5, 0.0);
                std::fill(bn, bn + 5, 0.0);
                bool clipped = false;
                // The rest of a clipped block is not read, and its partial sums are dropped below.
                for (int i = 0; i < br && !clipped; ++i) {
                    const size_t at = (size_t(i) * raw.width + size_t(bx) * bc) * comps;
                    for (size_t j = at; j < at + size_t(bc) * comps; ++j) {
                        const float v = rows[j];
                        clipped |= v >= clip;
                        // Negative values add 0 but still count, so the mean is taken over all of
                        // the block's pixels.
                        bs[colourOf[j]] += v > 0 ? v : 0.0f;
                        bn[colourOf[j]] += 1;
                    }
                }
                if (clipped)
                    continue;
                // Only slots 0 to 3 are merged; slot 4 collects the colours outside the CFA.
                for (int c = 0; c < 4; ++c) {
                    s.sum[c] += bs[c];
                    s.count[c] += bn[c];
                }
            }
        }
        // Each band writes the shared vector exactly once.
        partial[band] = s;
    });
    Sums total;
    for (const Sums &s : partial)
        for (int c = 0; c < 4; ++c) {
            total.sum[c] += s.sum[c];
            total.count[c] += s.count[c];
        }
    // A camera colour with no unclipped sample, or a zero sum, makes the whole estimate fail.
    for (int c = 0; c < cfa.colours; ++c) {
        if (total.count[c] <= 0 || total.sum[c] <= 0)
            return false;
        means[c] = total.sum[c] / total.count[c];
    }
    // The unused slots are zeroed.
    for (int c = cfa.colours; c < 4; ++c)
        means[c] = 0;
    return true;
}

}
