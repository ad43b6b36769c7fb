// The 33 ms refresh tick. So far it carries the window-state steps (second row from outside,
// scale from outside, the row animation, dialog centring), the selectors that follow their
// parameters and the repaint of marked knobs; the meters, read-outs, section states and help
// steps join it in their own units.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"
#include "editor/FixedAlertWindow.h"
#include "processor/PluginProcessor.h"

void VantrelEditor::timerCallback()
{
    // Hidden window: a full tick only every 30th tick.
    if (isShowing())
        hiddenTickCount = 0;
    else if (++hiddenTickCount % 30 != 0)
        return;

    followRow2FromOutside();
    followScaleFromOutside();
    stepRow2Animation();
    centreOwnedDialogs();
    followModelToggle();
    followOversampleButton();
    followSlideToggles();
    repaintMarkedKnobs();
}

void VantrelEditor::applyWindowHeightFor (float designH)
{
    const int h = editorgeom::heightForWidth (getWidth(), designH);
    setBounds (getX(), getY(), getWidth(), h);
}

void VantrelEditor::followRow2FromOutside()
{
    // Restoring the host's saved state can change the row while the window is open.
    if (row2Animating || processorRef.row2Expanded.load() == row2Shown)
        return;

    row2Shown = processorRef.row2Expanded.load();
    setRow2ButtonText();
    row2Anim = row2Target = row2Shown ? 1.0f : 0.0f;
    row2Animating = false;
    const int designH = editorgeom::designHeight (row2Shown);
    editorgeom::applySizeLimits (constrainer, designH);
    applyWindowHeightFor ((float) designH);
    updateRow2Visibility();
    backgroundDirty = true;
}

void VantrelEditor::followScaleFromOutside()
{
    if (row2Animating)
        return;

    // The bounded view: a state holding 0 or 1000 keeps a usable window.
    const int p = processorRef.effectiveEditorScale();
    if (p == editorgeom::percentForWidth (getWidth()))
        return;

    const auto size = editorgeom::windowSizeForPercent (p, row2Shown);
    setBounds (getX(), getY(), size.width, size.height);
}

void VantrelEditor::stepRow2Animation()
{
    if (! row2Animating)
        return;

    row2Anim += (row2Target - row2Anim) * 0.45f;
    if (std::abs (row2Anim - row2Target) < 0.005f)
    {
        row2Anim = row2Target;
        row2Animating = false;
        editorgeom::applySizeLimits (constrainer, row2Target > 0.5f ? editorgeom::expandedHeight
                                                                    : editorgeom::compactHeight);
        backgroundDirty = true;
    }

    const float designH = 590.0f + 260.0f * row2Anim;
    editorgeom::applySizeLimits (constrainer, editorgeom::roundHalfEven (designH));
    applyWindowHeightFor (designH);

    // The final height is the window's state: keep it for the next window.
    if (! row2Animating)
        recordSessionUi();
}

void VantrelEditor::centreOwnedDialogs()
{
    auto* modal = dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
    if (modal == nullptr || modal->ownerEditor != this)
        return;

    if (modal->getParentComponent() == this)
        modal->setCentrePosition (getWidth() / 2, getHeight() / 2);
    else
        modal->centreAroundComponent (this, modal->getWidth(), modal->getHeight());
}

void VantrelEditor::followModelToggle()
{
    static const juce::Colour kStdBlue (0xff4fc3f7), kHybGreen (0xff4db6ac), kHybPlusYellow (0xffffc107),
        kHybMinusBlue (0xff1976d2), kProRed (0xffff8800), kProPlusPink (0xffe91e70), kExtremeRed (0xffe53935);

    const auto& p = processorRef;
    const int m = (int) (rawValue (rawModelMode, 6.0f) + 0.5f);
    const int family = (m == 5 || m == 6) ? 1 : juce::jlimit (0, 2, m);
    selectAnimated (modelModeToggle, family);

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

    const int hm = (m == 1 || m == 5 || m == 6) ? m : ((lastHybridModel == 5 || lastHybridModel == 6) ? lastHybridModel : 1);
    const int pm = (m >= 2 && m <= 4) ? m : (lastProModel > 2 ? lastProModel : 2);
    const char* hybridCaption = hm == 5 ? "Hybrid+" : (hm == 6 ? "Hybrid-" : "Hybrid");
    const char* proCaption = pm == 3 ? "Professional+" : (pm == 4 ? "Extreme" : "Professional");
    modelModeToggle.setLabels ("Standard", hybridCaption, proCaption);

    const juce::Colour colours[3] = { kStdBlue, hm == 5 ? kHybPlusYellow : (hm == 6 ? kHybMinusBlue : kHybGreen),
                                      pm == 3 ? kProPlusPink : (pm == 4 ? kExtremeRed : kProRed) };
    bool coloursChanged = modelModeToggle.textColour != juce::Colour (0xffddddee);
    for (int i = 0; i < 3; ++i)
        coloursChanged = coloursChanged || modelModeToggle.positionColours[i] != colours[i];
    if (coloursChanged)
    {
        for (int i = 0; i < 3; ++i)
            modelModeToggle.positionColours[i] = colours[i];
        modelModeToggle.textColour = juce::Colour (0xffddddee);
        modelModeToggle.repaint();
    }
    modelModeToggle.setEnabled (true);
}

void VantrelEditor::followOversampleButton()
{
    static const char* const osLabels[] = { "1x", "2x", "4x" };
    static const juce::uint32 osBgColors[] = { 0xff2a2a4a, 0xffffd740, 0xffe53935 };
    static const juce::uint32 osTextColors[] = { 0xffddddee, 0xffffffff, 0xffffffff };

    const int i = juce::jlimit (0, 2, (int) (rawValue (rawOversample, 1.0f) + 0.5f));
    if (oversampleButton.getButtonText() != osLabels[i])
    {
        oversampleButton.setButtonText (osLabels[i]);
        oversampleButton.setColour (juce::TextButton::buttonColourId, juce::Colour (osBgColors[i]));
        oversampleButton.setColour (juce::TextButton::textColourOffId, juce::Colour (osTextColors[i]));
        oversampleButton.repaint();
    }

    const int order = (int) (rawValue (rawOversample, 1.0f) + 0.5f);
    if (order != timerCache.lastOversample || processorRef.maxOsOrder != timerCache.lastMaxOsOrder)
    {
        timerCache.lastOversample = order;
        timerCache.lastMaxOsOrder = processorRef.maxOsOrder;
        updateOversampleBox();
    }
}

void VantrelEditor::followSlideToggles()
{
    const auto follow = [] (SlideToggle& toggle, int index, int& remembered, bool animate) {
        if (index == remembered)
            return;
        remembered = index;
        if (animate)
            selectAnimated (toggle, index);
        else
            selectImmediately (toggle, index);
    };

    int transPattern = timerCache.lastTransPattern ? 1 : 0;
    int hpfTight = timerCache.lastHpfTight ? 1 : 0;
    int clipperPos = timerCache.lastClipperPos ? 1 : 0;
    follow (transPatternToggle, rawValue (rawTransPattern) > 0.5f ? 1 : 0, transPattern, true);
    follow (hpfTightToggle, rawValue (rawHpfTight) > 0.5f ? 1 : 0, hpfTight, true);
    follow (clipperPosToggle, rawValue (rawClipperPos) > 0.5f ? 1 : 0, clipperPos, true);
    timerCache.lastTransPattern = transPattern != 0;
    timerCache.lastHpfTight = hpfTight != 0;
    timerCache.lastClipperPos = clipperPos != 0;

    const bool stereo = processorRef.getTotalNumInputChannels() >= 2;
    follow (analogExpansionMSToggle, (stereo && rawValue (rawAnalogExpansionMS, 1.0f) > 0.5f) ? 1 : 0,
            timerCache.lastExpansionMsIndex, false);
    follow (lowShelfPreTransToggle, rawValue (rawLowShelfPreTrans) > 0.5f ? 1 : 0,
            timerCache.lastLowShelfPreTransIndex, true);
    follow (highShelfPreTransToggle, rawValue (rawHighShelfPreTrans) > 0.5f ? 1 : 0,
            timerCache.lastHighShelfPreTransIndex, true);
}

void VantrelEditor::repaintMarkedKnobs()
{
    if (knobDirtyMask == 0)
        return;

    const auto mask = knobDirtyMask;
    knobDirtyMask = 0;
    const int m = editorgeom::roundHalfEven ((float) getWidth() * 0.027829314f); // 30 / 1078
    const auto knobs = knobsInBitOrder();
    for (size_t bit = 0; bit < knobs.size(); ++bit)
    {
        if ((mask & (1u << bit)) == 0)
            continue;
        const auto area = knobs[bit]->getBounds().expanded (m).getIntersection (getLocalBounds());
        if (! area.isEmpty())
            repaint (area);
    }
}

void VantrelEditor::updateOversampleBox()
{
    const int n = juce::jlimit (0, 2, (int) (rawValue (rawOversample, 1.0f) + 0.5f));
    if (n <= processorRef.maxOsOrder)
        return;
    if (auto* param = processorRef.apvts.getParameter ("oversample"))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) processorRef.maxOsOrder));
}

void VantrelEditor::applyLpfScaleLimit()
{
    // Items above the rate class are offered disabled; the saved choice itself is left alone
    // (the processor limits the corner it uses), so opening the window changes no setting.
    const int rateClass = processorRef.rateClass;
    for (int id = 1; id <= 3; ++id)
        lpfScaleBox.setItemEnabled (id, rateClass >= id - 1);
    timerCache.lastRateClass = rateClass;
}
