// Model, GPU and oversampling status: the model selector's position, captions and family
// colours, the GPU switch's state colours, the oversampling and "Sub LPF" buttons, the
// oversampling choice kept within what the processor prepared, and the LPF-scale items the
// sample rate allows.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "ui/ThemePalette.h"

using namespace theme;

namespace
{
// Adding 0.5 before the cast rounds to the nearest index, where a plain cast would cut down: a raw
// 1.9999 gives 2, not 1. The cast drops the fraction towards zero, so this rounding holds for the
// non-negative values that choice parameters carry.
int choiceIndex (float raw) noexcept
{
    return (int) (raw + 0.5f);
}
} // namespace

// Colours the button from two inputs, the filter choice and whether the hysteresis stage is
// running. Choice 1 gets the accent colour and choice 2 red; choice 0, or any choice while the
// stage is bypassed, keeps the grey default set before the tests.
void VantrelEditor::colourSubLpfButton()
{
    // The sub-filter acts only while the hysteresis stage runs.
    const int v = choiceIndex (rawValue (rawHystSubLPF, 2.0f));
    const bool h = rawValue (rawBypass) < 0.5f && rawValue (rawTransBypass) < 0.5f
                   && rawValue (rawHysteresisBypass) < 0.5f;
    // Both inputs are compared because either one can change the colours alone: bypassing the
    // stage greys the button although the choice stays the same. Without this test the colours
    // would be set again on every tick.
    if (v == hystSubLPFShown && h == hystSubLPFActiveShown)
        return;

    hystSubLPFShown = v;
    hystSubLPFActiveShown = h;
    juce::Colour background = kUnsel, text = juce::Colours::grey;
    if (h && v == 1)
        background = kAccent, text = juce::Colours::white;
    else if (h && v == 2)
        background = juce::Colour (0xffe53935), text = juce::Colours::white;
    hystSubLPFButton.setColour (juce::TextButton::buttonColourId, background);
    hystSubLPFButton.setColour (juce::TextButton::textColourOffId, text);
}

// Folds seven model indices into three positions: 0 is Standard, 1, 5 and 6 are the Hybrid family,
// 2, 3 and 4 the Professional one. Position, availability, colours and captions are then each
// brought up to date from the same index.
void VantrelEditor::followModelToggle()
{
    static const juce::Colour kStdBlue (0xff4fc3f7), kHybGreen (0xff4db6ac), kHybPlusYellow (0xffffc107),
        kHybMinusBlue (0xff1976d2), kProRed (0xffff8800), kProPlusPink (0xffe91e70), kExtremeRed (0xffe53935);

    const auto& p = processorRef;
    const int m = choiceIndex (rawValue (rawModelMode, 6.0f));
    // Indices 5 and 6 need their own test because the clamp would put them in the Professional
    // family: 3 and 4 rightly become 2, but so would 5 and 6.
    const int family = (m == 5 || m == 6) ? 1 : juce::jlimit (0, 2, m);
    selectAnimated (modelModeToggle, family);

    // One loaded Hybrid variant of any kind is enough to keep the middle position selectable; the
    // settings menu checks the variants one by one.
    const bool hybridAvailable = p.filmTubeLoaded || p.filmTransLoaded || p.filmPlusTubeLoaded
                                 || p.filmPlusTransLoaded || p.filmMinusTubeLoaded || p.filmMinusTransLoaded;
    const bool enabled[3] = { true, hybridAvailable, true };
    bool enabledChanged = false;
    for (int i = 0; i < 3; ++i)
        if (modelModeToggle.positionEnabled[i] != enabled[i])
        {
            modelModeToggle.positionEnabled[i] = enabled[i];
            enabledChanged = true;
        }
    if (enabledChanged)
        modelModeToggle.repaint();

    // With another family selected, a position names the variant a click on it would choose.
    const int hm = (m == 1 || m == 5 || m == 6) ? m : ((lastHybridModel == 5 || lastHybridModel == 6) ? lastHybridModel : 1);
    // The remembered variant counts only while another family is selected. With model 0 and
    // lastProModel 4 the caption reads "Extreme"; with model 3 it reads "Professional+" whatever
    // was remembered.
    const int pm = (m >= 2 && m <= 4) ? m : (lastProModel > 2 ? lastProModel : 2);
    const char* hybridCaption = hm == 5 ? "Hybrid+" : (hm == 6 ? "Hybrid-" : "Hybrid");
    const char* proCaption = pm == 3 ? "Professional+" : (pm == 4 ? "Extreme" : "Professional");

    const juce::Colour colours[3] = { kStdBlue, hm == 5 ? kHybPlusYellow : (hm == 6 ? kHybMinusBlue : kHybGreen),
                                      pm == 3 ? kProPlusPink : (pm == 4 ? kExtremeRed : kProRed) };
    bool coloursChanged = modelModeToggle.textColour != kText;
    for (int i = 0; i < 3; ++i)
        coloursChanged = coloursChanged || modelModeToggle.positionColours[i] != colours[i];
    if (coloursChanged)
    {
        for (int i = 0; i < 3; ++i)
            modelModeToggle.positionColours[i] = colours[i];
        modelModeToggle.textColour = kText;
        modelModeToggle.repaint();
    }
    modelModeToggle.setLabels ("Standard", hybridCaption, proCaption);
    modelModeToggle.setEnabled (true);
}

// Shows the GPU state through the button's "on" colours only, so state 0 needs no colour of its
// own. The last state is kept in gpuButtonState, and an unchanged state returns before any
// repaint.
void VantrelEditor::colourGpuButton()
{
    if (! gpuButtonShown)
        return;

    // 0 off, 1 running, 2 fallen back to the CPU, 3 requested but not (yet) running.
    auto* raw = processorRef.apvts.getRawParameterValue ("gpuProcessing");
    const bool on = raw != nullptr && raw->load() > 0.5f;
    int state = 0;
    // The latched fallback is tested first and wins even if gpuActive is set; state 3 is what
    // remains when neither flag holds.
    if (on)
        state = processorRef.gpuFallbackLatched.load() ? 2 : (processorRef.gpuActive ? 1 : 3);
    if (state == gpuButtonState)
        return;

    gpuButtonState = state;
    const juce::Colour onColour = state == 2 ? kSelB : (state == 3 ? kAccent.withAlpha ((juce::uint8) 0x4c) : kAccent);
    gpuProcessingButton.setColour (juce::TextButton::buttonOnColourId, onColour);
    gpuProcessingButton.setColour (juce::TextButton::textColourOnId, state == 3 ? kText : juce::Colours::white);
    gpuProcessingButton.repaint();
}

void VantrelEditor::followOversampleButton()
{
    static const char* const osLabels[] = { "1x", "2x", "4x" };
    static const juce::uint32 osBgColors[] = { 0xff2a2a4a, 0xffffd740, 0xffe53935 };
    static const juce::uint32 osTextColors[] = { 0xffddddee, 0xffffffff, 0xffffffff };

    // The clamp also guards the three tables below, which are indexed with this value.
    const int i = juce::jlimit (0, 2, choiceIndex (rawValue (rawOversample, 1.0f)));
    // The button's own text serves as the memory of the last choice, so the colours must change
    // together with the text and the three labels must stay distinct.
    if (oversampleButton.getButtonText() != osLabels[i])
    {
        oversampleButton.setButtonText (osLabels[i]);
        oversampleButton.setColour (juce::TextButton::buttonColourId, juce::Colour (osBgColors[i]));
        oversampleButton.setColour (juce::TextButton::textColourOffId, juce::Colour (osTextColors[i]));
        oversampleButton.repaint();
    }
}

// Reacts to a new choice as well as to a new limit, since a lower maxOsOrder can invalidate a
// choice nobody touched. Both values are remembered before the correction; a corrected parameter
// then shows up as a change on a later tick, passes the limit test and ends there.
void VantrelEditor::keepOversamplingPrepared()
{
    const int order = choiceIndex (rawValue (rawOversample, 1.0f));
    if (order == timerCache.lastOversample && processorRef.maxOsOrder == timerCache.lastMaxOsOrder)
        return;
    timerCache.lastOversample = order;
    timerCache.lastMaxOsOrder = processorRef.maxOsOrder;
    updateOversampleBox();
}

// Lowers the parameter to the highest prepared order and never raises it: choice 2 (4x) with
// maxOsOrder 1 becomes 1 (2x). The host is notified, so its own view of the parameter follows.
void VantrelEditor::updateOversampleBox()
{
    const int n = juce::jlimit (0, 2, choiceIndex (rawValue (rawOversample, 1.0f)));
    if (n <= processorRef.maxOsOrder)
        return;
    if (auto* param = processorRef.apvts.getParameter ("oversample"))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) processorRef.maxOsOrder));
}

void VantrelEditor::followLpfScaleChoices()
{
    const int scale = choiceIndex (rawValue (rawLpfScale));
    if (scale == timerCache.lastLpfScale && processorRef.rateClass == timerCache.lastRateClass)
        return;
    // Only the scale is remembered here; applyLpfScaleLimit stores the rate class itself, so a
    // direct call to it also counts as up to date.
    timerCache.lastLpfScale = scale;
    applyLpfScaleLimit();
}

void VantrelEditor::applyLpfScaleLimit()
{
    // Items above the rate class are offered disabled; the saved choice itself is left alone
    // (the processor limits the corner it uses), so opening the window changes no setting.
    const int rateClass = processorRef.rateClass;
    // Item ids start at 1 while rate classes start at 0, hence the offset: class 0 enables only
    // item 1, class 1 items 1 and 2, class 2 all three.
    for (int id = 1; id <= 3; ++id)
        lpfScaleBox.setItemEnabled (id, rateClass >= id - 1);
    timerCache.lastRateClass = rateClass;
}
