// The click table: every switch and choice parameter, the host bypass, the oversampling
// order, the processing model and the knobs whose changes used to step, changed mid-stream
// at each order and host block size, with a sine and with DC. After each change the largest
// sample-to-sample step has to stay within clickBound (ClickProbe.h): twice the signal's own
// step plus the slope of the shortest fade to the output's peak.
//
// Cost under the sanitizers: the switches run the "Standard" model (the networks only run in
// the model rows), the two signals share one stream (one per channel), and each change gets
// the window its kind needs: a transition at most three ramps plus the rest, a knob its 20 ms
// glides.
#include "ClickProbe.h"

#include <cstdio>
#include <sstream>

using namespace tarvo::test;

namespace
{
enum class Window { transition, knob };

struct Step
{
    std::string name;
    std::function<void (ClickRun&)> change;
    Window window;
};

std::function<void (ClickRun&)> setTo (P p, float v)
{
    return [p, v] (ClickRun& r) { r.set (p, v); };
}

void addSwitch (std::vector<Step>& steps, const char* name, P p, float from, float to, Window w = Window::transition)
{
    steps.push_back ({ std::string (name) + " " + std::to_string ((int) from) + "->" + std::to_string ((int) to),
                       setTo (p, to), w });
    steps.push_back ({ std::string (name) + " " + std::to_string ((int) to) + "->" + std::to_string ((int) from),
                       setTo (p, from), w });
}

/** The stream's settings before the table: defaults with the tube stage, both shelves and
    the bloom switched in, so every stage runs and every switch changes something. */
void baseSettings (ClickRun& c)
{
    c.set (P::modelMode, 0.0f);
    c.set (P::tubeBypass, 0.0f);
    c.set (P::lowShelfBypass, 0.0f);
    c.set (P::highShelfBypass, 0.0f);
    c.set (P::lowShelfGain, 4.0f);
    c.set (P::highShelfGain, -3.0f);
    c.set (P::hysteresisBloom, 5.0f);
    c.set (P::inputTrim, 3.0f); // so that unity gain changes the output gain
}

std::vector<Step> switchSteps (int order)
{
    std::vector<Step> s;
    addSwitch (s, "Main Bypass", P::bypass, 0, 1);
    addSwitch (s, "Oversampling", P::oversample, (float) order, (float) ((order + 1) % 3));
    addSwitch (s, "Polarity Invert", P::invertPolarity, 0, 1);
    addSwitch (s, "Tube Bypass", P::tubeBypass, 0, 1);
    addSwitch (s, "Transformer Bypass", P::transBypass, 0, 1);
    addSwitch (s, "Clipper Bypass", P::clipBypass, 0, 1);
    addSwitch (s, "HPF Bypass", P::hpfBypass, 0, 1);
    addSwitch (s, "Delta Monitor", P::deltaMonitor, 0, 1);
    addSwitch (s, "Expansion M/S", P::analogExpansionMS, 1, 0);
    addSwitch (s, "Unity Gain", P::unityMode, 0, 1);
    addSwitch (s, "LPF Bypass", P::lpfBypass, 0, 1);
    addSwitch (s, "HPF Tight", P::hpfTight, 0, 1);
    addSwitch (s, "Clipper Position", P::clipperPos, 0, 1);
    addSwitch (s, "Trans Pattern", P::transPattern, 0, 1);
    addSwitch (s, "Loudness Match", P::loudnessMatch, 0, 1);
    addSwitch (s, "Compensate Gain", P::compensateGain, 0, 1);
    addSwitch (s, "Clip Post Output", P::clipPostOutput, 0, 1);
    addSwitch (s, "Hysteresis Bypass", P::hysteresisBypass, 0, 1);
    addSwitch (s, "Low Shelf Bypass", P::lowShelfBypass, 0, 1);
    addSwitch (s, "High Shelf Bypass", P::highShelfBypass, 0, 1);
    addSwitch (s, "Low Shelf Pre Trans", P::lowShelfPreTrans, 0, 1);
    addSwitch (s, "High Shelf Pre Trans", P::highShelfPreTrans, 0, 1);
    addSwitch (s, "LPF Scale", P::lpfScale, 0, 2);
    addSwitch (s, "Hyst Sub LPF", P::hystSubLPF, 2, 0);
    // The knobs whose changes used to step; the trim at half dry/wet.
    s.push_back ({ "Dry/Wet 100->50", setTo (P::dryWet, 50.0f), Window::knob });
    addSwitch (s, "Output Trim (50 % mix)", P::outputTrim, 0, -6, Window::knob);
    s.push_back ({ "Dry/Wet 50->100", setTo (P::dryWet, 100.0f), Window::knob });
    addSwitch (s, "Hysteresis Bloom", P::hysteresisBloom, 5, 0, Window::knob);
    // "Expansion M/S" is on: crossing 0.1 % switches the tube stage between left/right and
    // mid/side coding, which goes through a transition.
    s.push_back ({ "Analog Expansion 50->0", setTo (P::analogExpansion, 0.0f), Window::transition });
    addSwitch (s, "Analog Expansion", P::analogExpansion, 0, 1, Window::transition);
    s.push_back ({ "Analog Expansion 0->50", setTo (P::analogExpansion, 50.0f), Window::transition });
    addSwitch (s, "Tube Drive", P::tubeDrive, 50, 0, Window::knob);
    addSwitch (s, "Amplitude LFO", P::amplitudeLfo, 1, 0, Window::knob);
    return s;
}

/** Runs the steps on one stream, on a processor prepared for the block size, and reports
    every change that stepped beyond the bound. */
void runTable (Chain& chain, int order, int block, const std::vector<Step>& steps)
{
    ClickRun r (chain);
    baseSettings (r);
    r.prepare (block, order);
    const int fade = chain.proc.transitionFadeSamples;
    const long settle = 2L * chain.proc.maxOsLatency + 241; // latency, filters and 5 ms ramps
    const long steady = std::max (256, block);
    const long transition = 3L * std::max (block, fade) + std::max (3L * block, settle) + 256;
    const long knob = std::max (1500L, 2L * block);

    r.run (std::max (2400L, 4L * block)); // the start, the smoothers and the stages settle

    std::ostringstream failures;
    std::string worstName;
    float worstShare = 0.0f; // the largest step as a share of its bound, for the log
    for (const auto& s : steps)
    {
        ClickMeasure m[2];
        measureChange (r, s.change, s.window == Window::knob ? knob : transition, steady, m);
        for (int c = 0; c < 2; ++c)
        {
            const float share = m[c].bound > 0.0f ? m[c].step / m[c].bound : 0.0f;
            if (share > worstShare)
            {
                worstShare = share;
                worstName = s.name + (c == 0 ? " (sine)" : " (dc)");
            }
        }
        for (int c = 0; c < 2; ++c)
            if (! m[c].ok())
                failures << "\n  " << s.name << (c == 0 ? " (sine)" : " (dc)") << ": step " << m[c].step << " at +"
                         << m[c].at << ", bound " << m[c].bound << " (own step " << m[c].ownStep << ", peak "
                         << m[c].peak << ")";
    }
    std::printf ("[click table] %dx, block %d, %zu changes: largest step %.2f of its bound (%s)\n", 1 << order, block,
                 steps.size(), (double) worstShare, worstName.c_str());
    EXPECT_TRUE (failures.str().empty()) << (1 << order) << "x, block " << block << failures.str();
}

std::string orderName (const testing::TestParamInfo<int>& info)
{
    return std::to_string (1 << info.param) + "x";
}

class ClickTableSwitches : public testing::TestWithParam<int> {};
class ClickTableModels : public testing::TestWithParam<int> {};
} // namespace

// One processor per order (its construction loads every model), prepared anew for each block
// size.
TEST_P (ClickTableSwitches, EveryChangeStaysWithinTheBound)
{
    const int order = GetParam();
    Chain chain;
    for (int block : { 1, 16, 64, 128, 512, 2048 })
        runTable (chain, order, block, switchSteps (order));
}

// Every processing model in turn and back to "Standard", at each block size; the networks
// make these the expensive rows.
TEST_P (ClickTableModels, EveryModelChangeStaysWithinTheBound)
{
    const int order = GetParam();
    std::vector<Step> steps;
    int from = 0;
    for (int to : { 6, 1, 5, 2, 3, 4, 0 })
    {
        steps.push_back ({ "Model Mode " + std::to_string (from) + "->" + std::to_string (to),
                           setTo (P::modelMode, (float) to), Window::transition });
        from = to;
    }
    Chain chain;
    for (int block : { 1, 16, 64, 128, 512, 2048 })
        runTable (chain, order, block, steps);
}

INSTANTIATE_TEST_SUITE_P (ClickTable, ClickTableSwitches, testing::Values (0, 1, 2), orderName);
INSTANTIATE_TEST_SUITE_P (ClickTable, ClickTableModels, testing::Values (0, 1, 2), orderName);

// "Tube Drive" moved at once with each kind of tube model: the curve of "Standard", the
// conditioning of the recurrent and of the convolution models all follow the drive's 5 ms
// glide, so the output never steps, also with short blocks at 2x and 4x.
TEST (ClickTable, TubeDriveGlidesWithEveryKindOfModel)
{
    for (int model : { tarvo::modelStandard, tarvo::modelHybridMinus, tarvo::modelProfessional })
        for (int order : { 1, 2 })
            for (int block : { 16, 512 })
            {
                SCOPED_TRACE (testing::Message() << "model " << model << ", " << (1 << order) << "x, block " << block);
                Chain chain;
                ClickRun r (chain);
                r.set (P::modelMode, (float) model);
                r.set (P::tubeBypass, 0.0f);
                r.set (P::inputTrim, 3.0f);
                r.prepare (block, order);
                r.run (std::max (2400L, 4L * block));
                ClickMeasure m[2];
                measureChange (r, setTo (P::tubeDrive, 0.0f), std::max (1500L, 2L * block), std::max (256, block), m);
                for (int c = 0; c < 2; ++c)
                    EXPECT_TRUE (m[c].ok()) << (c == 0 ? "sine" : "dc") << ": step " << m[c].step << ", bound " << m[c].bound;
            }
}
