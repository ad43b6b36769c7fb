// The editor's construction: the members are built in declaration order, then the body
// below sets up every control, binds it to its parameter, wires the callbacks and the mouse
// listening, sizes the window and starts the refresh timer.

#include "editor/PluginEditor.h"

#include "editor/EmbeddedSizeHints.h"

#include "diagnostics/DiagLogger.h"
#include "editor/CaptureOnReleaseCorner.h"
#include "editor/EditorGeometry.h"
#include "editor/SessionUi.h"
#include "models/gpu/MetalRuntime.h"
#include "processor/PluginProcessor.h"
#include "ui/HelpTexts.h"
#include "ui/ThemePalette.h"

using namespace theme;

namespace
{
const juce::Colour white = juce::Colours::white;

/** Colours of the style properties are stored as their ARGB number in a 64-bit integer. */
juce::var argbVar (juce::uint32 argb)
{
    // The cast to a 64-bit integer keeps the number positive: 0xff2a2c36 is 4280953910, which does
    // not fit a signed 32-bit int and would turn negative there. Whatever reads the property has
    // to take it back as a 64-bit value before making a colour of it.
    return juce::var (static_cast<juce::int64> (argb));
}

// Stores a colour under a named property of the component, beside the colours JUCE keeps by colour
// ID. Setting a property does not repaint, so a caller that changes one on a visible component has
// to ask for the repaint itself.
void setStyleColour (juce::Component& c, const char* key, juce::uint32 argb)
{
    c.getProperties().set (key, argbVar (argb));
}
} // namespace

// The position in this list is the key: the constructor fills rawParams[i] from rawParamIds[i],
// and rawValue() indexes the same array with the RawParam number. A new or moved entry therefore
// has to change here and in RawParam together, or a reader silently gets another parameter's
// value.
const std::array<const char*, VantrelEditor::rawParamCount> VantrelEditor::rawParamIds {
    "bypass",           "tubeBypass",        "transBypass",       "expansionBypass", "clipBypass",
    "hysteresisBypass", "lowShelfBypass",    "highShelfBypass",   "lpfBypass",       "hpfBypass",
    "transPattern",     "hpfTight",          "clipperPos",        "oversample",      "lpfScale",
    "analogExpansionMS", "hystSubLPF",       "lowShelfPreTrans",  "highShelfPreTrans", "deltaMonitor",
    "dryWet",           "analogClipCeil",    "modelMode"
};

//==============================================================================
VantrelEditor::VantrelEditor (VantrelProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    // The model-family colours of the model selector.
    static const juce::Colour kStdBlue (0xff4fc3f7), kHybGreen (0xff4db6ac), kProRed (0xffff8800);

    // Reads a parameter's current value straight from the tree, because the rawParams cache behind
    // rawValue() is not filled until step 10. An ID the tree lacks reads as 0, which puts a
    // two-position switch on its first position.
    auto& apvts = processorRef.apvts;
    auto initialRaw = [&apvts] (const char* id) {
        auto* v = apvts.getRawParameterValue (id);
        return v != nullptr ? v->load() : 0.0f;
    };

    // 1. Look-and-feel for every child; popup menus open inside this window.
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.menuParent = this;

    // 2. Footer copy of the dry/wet mute.
    footerBars.dryWetMuted = processorRef.muteDryWet.load();

    // 3. The first nine knobs with their captions: the first children of the window.
    setUpKnob (inputTrimKnob, inputTrimLabel, "Input Trim", "Input Trim", true);
    setUpKnob (tubeDriveKnob, tubeDriveLabel, "Tube Drive", "Tube Drive", true);
    setUpKnob (transToleranceKnob, transToleranceLabel, "Transformer Tolerance", "Transformer Tolerance", true);
    setUpKnob (lpfResonanceKnob, lpfResonanceLabel, "LPF", "LPF", true);
    setUpKnob (hpfResonanceKnob, hpfResonanceLabel, "HPF", "HPF", true);
    setUpKnob (hysteresisKnob, hysteresisLabel, "Core Hysteresis", "Core Hysteresis", true);
    setUpKnob (outputTrimKnob, outputTrimLabel, "Output Trim", "Output Trim", true);
    setUpKnob (lowShelfGainKnob, lowShelfGainLabel, "Low Shelf", "Low Shelf", true);
    setUpKnob (highShelfGainKnob, highShelfGainLabel, "High Shelf", "High Shelf", true);
    // setUpKnob() does not write "knobType", so every knob needs its own assignment. In this group
    // the two trims and the two shelf gains get 2 and the rest get 1; the knobs set up in later
    // steps get theirs next to their own setup.
    const std::pair<juce::Slider*, int> knobTypes[] = { { &inputTrimKnob, 2 },    { &outputTrimKnob, 2 },
                                                        { &tubeDriveKnob, 1 },    { &transToleranceKnob, 1 },
                                                        { &lpfResonanceKnob, 1 }, { &hpfResonanceKnob, 1 },
                                                        { &hysteresisKnob, 1 },   { &lowShelfGainKnob, 2 },
                                                        { &highShelfGainKnob, 2 } };
    for (const auto& [knob, type] : knobTypes)
        knob->getProperties().set ("knobType", type);
    tubeDriveKnob.getProperties().set ("calibratable", true);
    transToleranceKnob.getProperties().set ("calibratable", true);

    // 4. Section bypass buttons, the clip order switch, the filter bypasses, the gain-staging
    //    switches and the meter captions.
    applySwitchRecipe (hysteresisBypassButton, kUnsel, kText, kClipOn, white);
    // Hiding has to come after the recipe, because applySwitchRecipe() ends with
    // addAndMakeVisible() and would show the button again. The button remains a child with its
    // attachment, so its toggle state still follows the parameter while hidden.
    hysteresisBypassButton.setVisible (false);
    for (auto* b : { &tubeBypassButton, &transBypassButton, &clipBypassButton })
    {
        // Bypass switches light up in kClipOn when on, while the mode switches further down use
        // kAccent; the off colours are the same for both groups.
        applySwitchRecipe (*b, kUnsel, kText, kClipOn, white);
        setStyleColour (*b, "outlineColour", 0x594fc3f7);
    }
    applySwitchRecipe (expansionBypassButton, kUnsel, kText, kClipOn, white);
    setStyleColour (expansionBypassButton, "outlineColour", 0x594fc3f7);
    // As with the hysteresis bypass, this must follow the recipe, which makes the button visible.
    expansionBypassButton.setVisible (false);
    for (auto* b : { &lowShelfBypassButton, &highShelfBypassButton })
    {
        applySwitchRecipe (*b, kUnsel, kText, kClipOn, white);
        setStyleColour (*b, "outlineColour", 0x594fc3f7);
    }

    applySwitchRecipe (clipPostOutputButton, kUnsel, kText, kAccent, white);
    setStyleColour (clipPostOutputButton, "outlineColour", 0x594fc3f7);
    // This is only the text before the first click notification. The attachment created in step 9
    // sets the toggle state from the parameter and so can run the handler below.
    clipPostOutputButton.setButtonText ("CLIP > OUT");
    // Installed before its attachment, so the text follows the parameter from the start.
    clipPostOutputButton.onClick = [this] { clipOrderClicked(); };

    for (auto* b : { &lpfBypassButton, &hpfBypassButton })
    {
        applySwitchRecipe (*b, kUnsel, kText, kClipOn, white);
        setStyleColour (*b, "outlineColour", 0x594fc3f7);
    }
    for (auto* b : { &unityModeButton, &compensateGainButton })
    {
        applySwitchRecipe (*b, kUnsel, kText, kAccent, white);
        setStyleColour (*b, "outlineColour", 0x594fc3f7);
    }
    applySwitchRecipe (invertPolarityButton, kUnsel, kText, kAccent, white);
    setStyleColour (invertPolarityButton, "fillColour", kControl.getARGB());

    {
        juce::Label* captions[] = { &inLabel, &outLabel, &rmsInLabel, &rmsOutLabel };
        for (auto* l : captions)
        {
            // The cast picks the overload of withAlpha that takes 0..255, so 0x99 is 153 / 255, or
            // 60 % opacity. The float overload expects 0..1 instead.
            l->setColour (juce::Label::textColourId, kText.withAlpha ((juce::uint8) 0x99));
            l->setFont (labelFont (*l, 13.0f));
            l->setJustificationType (juce::Justification::centred);
            addAndMakeVisible (*l);
        }
        const char* texts[] = { "IN", "OUT", "RMS IN", "RMS OUT" };
        // Pairs texts and captions by index, so both arrays have to stay in the same order.
        for (size_t i = 0; i < 4; ++i)
            captions[i]->setText (texts[i], juce::dontSendNotification);
    }

    applySwitchRecipe (loudnessMatchButton, kUnsel, kText, kAccent, white);
    setStyleColour (loudnessMatchButton, "outlineColour", 0x594fc3f7);

    // 5. Expansion knob and M/S switch, the needle meter, the main bypass pair, the links and
    //    the section bypass attachments.
    setUpKnob (analogExpansionKnob, analogExpansionLabel, "Analog Expansion", "Analog Expansion", true);
    analogExpansionKnob.getProperties().set ("knobType", 1);

    analogExpansionMSToggle.setLabels ("L/R", "M/S");
    // The switch is placed without animation and without calling its onClick, so opening the
    // window writes nothing back to the parameter. A raw value above 0.5 selects the second
    // position, "M/S".
    selectImmediately (analogExpansionMSToggle, initialRaw ("analogExpansionMS") > 0.5f ? 1 : 0);
    addAndMakeVisible (analogExpansionMSToggle);
    // The slide toggles have no attachment object. A click reaches the parameter through this
    // handler, and the last-seen values kept in timerCache are the basis for following changes
    // that come from elsewhere.
    analogExpansionMSToggle.onClick = [this] { twoPositionToggleClicked (analogExpansionMSToggle, "analogExpansionMS"); };

    addAndMakeVisible (rmsMeter);
    // The meter takes the mouse itself and its children do not, so the window has to listen to
    // this one component only and needs no nested listening.
    rmsMeter.setInterceptsMouseClicks (true, false);
    rmsMeter.addMouseListener (this, false);

    applySwitchRecipe (bypassButton, kUnsel, kText, kClipOn, white);
    setStyleColour (bypassButton, "fillColour", kControl.getARGB());
    applySwitchRecipe (bypassLinkedButton, kUnsel, kText, kClipOn, kClipOn);
    setStyleColour (bypassLinkedButton, "outlineColour", 0x594fc3f7);

    for (auto* b : { &tubeLinkButton, &transLinkButton, &expansionLinkButton, &filterLinkButton, &lpfLinkButton,
                     &clipLinkButton, &lowShelfLinkButton, &highShelfLinkButton })
        styleLinkButton (*b);
    // styleLinkButton() makes the button visible, so hiding it has to come afterwards.
    expansionLinkButton.setVisible (false);

    // Creating an attachment sets the button from the parameter at once and then keeps both in
    // step. It relies on the button toggling on click, which applySwitchRecipe() has already
    // switched on, and it holds a reference to the button, so it must be destroyed before the
    // button is.
    tubeBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "tubeBypass", tubeBypassButton);
    transBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "transBypass", transBypassButton);
    expansionBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "expansionBypass", expansionBypassButton);
    clipBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "clipBypass", clipBypassButton);
    hysteresisBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "hysteresisBypass", hysteresisBypassButton);
    lowShelfBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "lowShelfBypass", lowShelfBypassButton);
    highShelfBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "highShelfBypass", highShelfBypassButton);

    // 6. Three switches, the clip knobs and the two hidden sliders, the delta switch.
    const std::tuple<SlideToggle*, const char*, const char*, const char*> switches[] = {
        { &hpfTightToggle, "5.0Hz", "5.47Hz", "hpfTight" },
        { &clipperPosToggle, "Pre HPF", "Post HPF", "clipperPos" },
        { &transPatternToggle, "A", "B", "transPattern" },
    };
    // One pass sets the labels, the starting position and the click handler. For "hpfTight", a raw
    // value of 0 shows "5.0Hz" and 1 shows "5.47Hz".
    for (const auto& [toggle, a, b, id] : switches)
    {
        toggle->setLabels (a, b);
        selectImmediately (*toggle, initialRaw (id) > 0.5f ? 1 : 0);
        addAndMakeVisible (*toggle);
        // The captures with initialisers copy the pointer and the ID out of the structured
        // binding, which C++17 does not let a lambda capture by plain name. The copies stay valid
        // after the local table is gone, because the toggle is a member and the ID is a string
        // literal.
        toggle->onClick = [this, toggle = toggle, id = id] { twoPositionToggleClicked (*toggle, id); };
    }

    // This slider is not added to the window here; it serves as the holder of the parameter's
    // value. Its attachment in step 9 still gives it the range and keeps the value current. The
    // same goes for dryWetSlider below.
    analogClipCeilSlider.setVisible (false);
    setUpKnob (analogClipToneKnob, analogClipToneLabel, "Clip Drive", "Clip Drive", true);
    setUpKnob (analogClipCharKnob, analogClipCharLabel, "Clip Character", "Clip Character", true);
    setUpKnob (clipSymmetryKnob, clipSymmetryLabel, "Clip Symmetry", "Clip Symmetry", true);
    for (auto* k : { &analogClipToneKnob, &analogClipCharKnob, &clipSymmetryKnob })
        k->getProperties().set ("knobType", 1);
    dryWetSlider.setVisible (false);

    applySwitchRecipe (deltaMonitorButton, kUnsel, kText, kAccent, white);
    setStyleColour (deltaMonitorButton, "outlineColour", 0x594fc3f7);

    // 7. Header and footer controls, the model selector, "Sub LPF" and the oversample button.
    // The header's and footer's buttons that are not switches: two colours and a dark fill.
    const auto plainButton = [this] (juce::TextButton& b, juce::Colour background, juce::Colour text) {
        // Unlike applySwitchRecipe(), this helper sets no "on" colours and does not turn on click
        // toggling, so these buttons act as plain push buttons through their onClick.
        b.setColour (juce::TextButton::buttonColourId, background);
        b.setColour (juce::TextButton::textColourOffId, text);
        setStyleColour (b, "fillColour", kControl.getARGB());
        addAndMakeVisible (b);
    };

    abSlotToggle.setLabels ("A", "B");
    // Which slot is active lives in the processor and not in a parameter, so it survives closing
    // the window and is read from there: false shows "A", true shows "B".
    selectImmediately (abSlotToggle, processorRef.abSlotBActive.load() ? 1 : 0);
    addAndMakeVisible (abSlotToggle);
    abSlotToggle.onClick = [this] { abSlotClicked(); };
    updatePresetButtons();

    plainButton (presetSaveButton, kPanel, kText);
    plainButton (presetLoadButton, kPanel, kText);
    presetSaveButton.onClick = [this] { presetSaveClicked(); };
    presetLoadButton.onClick = [this] { presetLoadClicked(); };

    titleLabel.setText ("Tarvo Vantrel - Brenmoor", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, kText);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    // A label that takes the mouse can report it to the window, which is registered as its
    // listener on the next line. The footer labels below do the opposite and let the mouse
    // through.
    titleLabel.setInterceptsMouseClicks (true, false);
    titleLabel.addMouseListener (this, false);
    addAndMakeVisible (titleLabel);

    {
        // The texts are starting values shown until the first real ones are written. The gain
        // reduction label starts empty.
        const std::tuple<juce::Label*, const char*, juce::Colour> footer[] = {
            { &footerCeilingLabel, "Ceiling", kAccent },
            { &footerCeilingValueLabel, "0.0 dB", kText },
            { &footerGrValueLabel, "", kText },
        };
        for (const auto& [label, text, colour] : footer)
        {
            label->setText (text, juce::dontSendNotification);
            label->setColour (juce::Label::textColourId, colour);
            label->setJustificationType (juce::Justification::centredRight);
            // With both flags false the label is transparent to the mouse, so a click on it lands
            // on whatever lies behind it, here the window itself.
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*label);
        }
        addAndMakeVisible (footerGrBar);
        const std::tuple<juce::Label*, const char*, juce::Colour> dryWet[] = {
            { &footerDryWetLabel, "Dry/Wet", kAccent },
            { &footerDryWetValueLabel, "100 %", kText },
        };
        for (const auto& [label, text, colour] : dryWet)
        {
            label->setText (text, juce::dontSendNotification);
            label->setColour (juce::Label::textColourId, colour);
            label->setJustificationType (juce::Justification::centredRight);
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*label);
        }
    }

    modelModeToggle.setLabels ("Standard", "Hybrid", "Professional");
    {
        const juce::Colour familyColours[] = { kStdBlue, kHybGreen, kProRed };
        // The colours are plain fields of the toggle, so changing them does not trigger a repaint.
        // They are compared first, and one repaint is requested only when at least one of them
        // differs.
        bool changed = modelModeToggle.textColour != kText;
        for (int i = 0; i < 3; ++i)
            changed = changed || modelModeToggle.positionColours[i] != familyColours[i];
        if (changed)
        {
            for (int i = 0; i < 3; ++i)
                modelModeToggle.positionColours[i] = familyColours[i];
            modelModeToggle.textColour = kText;
            modelModeToggle.repaint();
        }
        // Adding 0.5 before the cast rounds to the nearest model number, so a stored 2.9999 reads
        // as 3 and not as 2.
        const int m = (int) (initialRaw ("modelMode") + 0.5f);
        // The seven model numbers share three positions. 0 and 1 map directly to Standard and
        // Hybrid; 2 to 4 belong to Professional, 5 and 6 to Hybrid. A value of 6 is first clamped
        // to position 2 and then corrected to 1 by the second branch.
        int position = juce::jlimit (0, 2, m);
        if (m >= 2 && m <= 4)
        {
            // The position alone loses which of the three Professional models is set, so the exact
            // number is kept here; a stored 3 gives position 2 and lastProModel 3. An out-of-range
            // 7 also ends on position 2 but leaves the remembered model alone.
            lastProModel = m;
            position = 2;
        }
        else if (m == 5 || m == 6)
        {
            // Same for the Hybrid models: 5 gives position 1 and is remembered. A stored 1 also
            // shows Hybrid but does not change lastHybridModel.
            lastHybridModel = m;
            position = 1;
        }
        selectImmediately (modelModeToggle, position);
    }
    addAndMakeVisible (modelModeToggle);
    modelModeToggle.addMouseListener (this, true);
    // The callback passes the position and a second flag, so modelToggleSelected() gets both and
    // not just the new index as the two-position switches do.
    modelModeToggle.onSelectEx = [this] (int position, bool secondary) { modelToggleSelected (position, secondary); };
    modelModeToggle.setEnabled (true);

    // A click must not flip this button's own state. It has no attachment and no onClick here; its
    // mouse events reach the window through the listener added below. The oversample button is set
    // up in the same way.
    hystSubLPFButton.setClickingTogglesState (false);
    hystSubLPFButton.setColour (juce::TextButton::buttonColourId, kUnsel);
    setStyleColour (hystSubLPFButton, "fillColour", kControl.getARGB());
    hystSubLPFButton.setColour (juce::TextButton::textColourOffId, kText);
    addAndMakeVisible (hystSubLPFButton);
    hystSubLPFButton.addMouseListener (this, false);

    plainButton (homeButton, kPanel, kAccent);
    homeButton.addMouseListener (this, true);
    homeButton.onClick = [] { openCataloguePage(); };

    for (auto* l : { &cpuLabel, &cpuValueLabel })
    {
        l->setColour (juce::Label::textColourId, kAccent);
        l->setJustificationType (juce::Justification::centredRight);
        // Removes the label's default inner margin, so the short CPU texts can use the full width
        // of their bounds.
        l->setBorderSize (juce::BorderSize<int> (0));
    }
    cpuLabel.setText ("CPU", juce::dontSendNotification);
    addAndMakeVisible (cpuLabel);
    addAndMakeVisible (cpuValueLabel);
    addAndMakeVisible (cpuBar);

    settingsButton.setColour (juce::TextButton::buttonColourId, kPanel);
    settingsButton.setColour (juce::TextButton::buttonOnColourId, kAccent);
    settingsButton.setColour (juce::TextButton::textColourOffId, kText);
    addAndMakeVisible (settingsButton);
    settingsButton.addMouseListener (this, true);
    settingsButton.onClick = [this] { settingsClicked(); };

    settingsPanel.typeface = lookAndFeel.latinTypeface;
    // The panel gets its properties here but joins the window only at the end of step 12. Children
    // added later are drawn above earlier ones, so adding it here would let the controls that
    // follow cover it.
    settingsPanel.setVisible (false);
    settingsPanel.subPanelOnRight = 0;
    settingsPanel.onDismiss = [this] { settingsDismissed(); };

    plainButton (undoButton, kPanel, kText);
    plainButton (redoButton, kPanel, kText);
    undoButton.onClick = [this] { undoClicked(); };
    redoButton.onClick = [this] { redoClicked(); };

    plainButton (copyABButton, kUnsel, kText);
    copyABButton.onClick = [this] { copyABClicked(); };

    helpButton.setColour (juce::TextButton::buttonColourId, kPanel);
    helpButton.setColour (juce::TextButton::textColourOffId, kText);
    helpButton.setColour (juce::TextButton::buttonOnColourId, kAccent);
    helpButton.setColour (juce::TextButton::textColourOnId, white);
    helpButton.setClickingTogglesState (true);
    // Help mode is kept in the processor, so it outlasts the window. The cache is filled first and
    // the button set from it without a notification, so helpClicked() does not run and the cached
    // and displayed states start out equal.
    timerCache.helpModeOn = processorRef.helpMode.load();
    helpButton.setToggleState (timerCache.helpModeOn, juce::dontSendNotification);
    addAndMakeVisible (helpButton);
    helpButton.onClick = [this] { helpClicked(); };

    for (auto* l : { &inPeakLabel, &outPeakLabel })
    {
        // The read-out for silence, shown until a level has been measured. These labels take the
        // mouse, so that the window, as their listener, hears clicks on them.
        l->setText ("-inf dB", juce::dontSendNotification);
        l->setColour (juce::Label::textColourId, kAccent);
        l->setFont (labelFont (*l, 13.0f));
        l->setJustificationType (juce::Justification::centred);
        l->setInterceptsMouseClicks (true, false);
        l->addMouseListener (this, false);
        addAndMakeVisible (*l);
    }
    peakMeterArea.setInterceptsMouseClicks (true, false);
    peakMeterArea.addMouseListener (this, false);
    addAndMakeVisible (peakMeterArea);

    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.setColour (juce::ComboBox::backgroundColourId, kPanel);
    presetBox.setColour (juce::ComboBox::textColourId, white);
    presetBox.setColour (juce::ComboBox::outlineColourId, kAccent.withAlpha ((juce::uint8) 0x59));
    presetBox.setJustificationType (juce::Justification::centred);
    // The box is used for display only as far as the mouse goes: a click passes through to the
    // window and does not open the box's own menu. lpfScaleBox is handled the same way and has
    // lpfScalePanel beside it.
    presetBox.setInterceptsMouseClicks (false, false);
    populatePresetBox();
    addAndMakeVisible (presetBox);

    oversampleButton.setClickingTogglesState (false);
    oversampleButton.setColour (juce::TextButton::buttonColourId, kUnsel);
    oversampleButton.setColour (juce::TextButton::textColourOffId, kText);
    addAndMakeVisible (oversampleButton);
    oversampleButton.addMouseListener (this, false);

    // 8. The GPU switch, offered only when the device probe found a device.
    {
        // The result of the device probe decides three things below: whether the button is
        // visible, whether it is enabled, and whether it becomes a child and gets an attachment at
        // all.
        const auto& probe = tarvo::tarvoMetalInfo();
        gpuButtonShown = probe.available;
        const auto deviceName = tarvo::tarvoMetalDeviceName();
        // The outcome is logged each time the window is built, also when no device was found. The
        // device name is wrapped as UTF-8 because a juce::String made from a plain char pointer
        // expects ASCII only.
        juce::String detail = "btnShown=" + juce::String (gpuButtonShown ? 1 : 0) + " device="
                              + juce::String (juce::CharPointer_UTF8 (deviceName.c_str())) + " why="
                              + (gpuButtonShown ? juce::String() : juce::String ("no Metal device"));
        tarvo::DiagLogger::get().event ("gpu", detail);

        gpuProcessingButton.setClickingTogglesState (true);
        gpuProcessingButton.setColour (juce::TextButton::buttonColourId, kUnsel);
        gpuProcessingButton.setColour (juce::TextButton::textColourOffId, kText);
        gpuProcessingButton.setColour (juce::TextButton::buttonOnColourId, kAccent);
        gpuProcessingButton.setColour (juce::TextButton::textColourOnId, white);
        gpuProcessingButton.setVisible (gpuButtonShown);
        gpuProcessingButton.setEnabled (gpuButtonShown);
        // Without a device the button has no parent and no attachment, so the window neither shows
        // nor changes "gpuProcessing", and the parameter keeps its stored value.
        if (gpuButtonShown)
        {
            addAndMakeVisible (gpuProcessingButton);
            gpuProcessingButton.addMouseListener (this, false);
            gpuProcessingAttachment = std::make_unique<ButtonAttachment> (apvts, "gpuProcessing", gpuProcessingButton);
        }
    }

    // The items have to be in place before the ComboBoxAttachment is created in step 9, because
    // the attachment works out the selection from the number of items. The order has to match the
    // parameter's choices; item IDs start at 1 since JUCE reserves 0 for "nothing selected".
    lpfScaleBox.addItem ("18.98kHz", 1);
    lpfScaleBox.addItem ("37.95kHz", 2);
    lpfScaleBox.addItem ("75.90kHz", 3);
    lpfScaleBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1a1d21));
    lpfScaleBox.setColour (juce::ComboBox::textColourId, kText);
    lpfScaleBox.setColour (juce::ComboBox::outlineColourId, kDivider);
    lpfScaleBox.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (lpfScaleBox);

    lpfScalePanel.typeface = lookAndFeel.latinTypeface;
    lpfScalePanel.setVisible (false);
    addChildComponent (lpfScalePanel);

    for (auto* l : { &inLeftDbLabel, &inRightDbLabel, &outLeftDbLabel, &outRightDbLabel })
        styleDbReadout (*l);

    // 9. Slider attachments, the last two knobs, the shelf switches, the button attachments.
    inputTrimAttachment = std::make_unique<SliderAttachment> (apvts, "inputTrim", inputTrimKnob);
    // A slider attachment sets the slider's range from the parameter as well as its value, which
    // is why setUpKnob() sets neither. The knobs' onValueChange hooks are installed later, in step
    // 12, so these initial values do not mark any knob as changed.
    tubeDriveAttachment = std::make_unique<SliderAttachment> (apvts, "tubeDrive", tubeDriveKnob);
    transToleranceAttachment = std::make_unique<SliderAttachment> (apvts, "transTolerance", transToleranceKnob);
    lpfResonanceAttachment = std::make_unique<SliderAttachment> (apvts, "lpfResonance", lpfResonanceKnob);
    hpfResonanceAttachment = std::make_unique<SliderAttachment> (apvts, "hpfResonance", hpfResonanceKnob);
    analogExpansionAttachment = std::make_unique<SliderAttachment> (apvts, "analogExpansion", analogExpansionKnob);
    hysteresisAttachment = std::make_unique<SliderAttachment> (apvts, "hysteresis", hysteresisKnob);
    outputTrimAttachment = std::make_unique<SliderAttachment> (apvts, "outputTrim", outputTrimKnob);
    analogClipCeilAttachment = std::make_unique<SliderAttachment> (apvts, "analogClipCeil", analogClipCeilSlider);
    analogClipToneAttachment = std::make_unique<SliderAttachment> (apvts, "analogClipTone", analogClipToneKnob);
    analogClipCharAttachment = std::make_unique<SliderAttachment> (apvts, "analogClipChar", analogClipCharKnob);
    clipSymmetryAttachment = std::make_unique<SliderAttachment> (apvts, "clipSymmetry", clipSymmetryKnob);
    dryWetAttachment = std::make_unique<SliderAttachment> (apvts, "dryWet", dryWetSlider);
    hysteresisBloomAttachment = std::make_unique<SliderAttachment> (apvts, "hysteresisBloom", hysteresisBloomKnob);
    // The order of attachment and setup does not matter here, as setUpKnob() leaves range and
    // value alone. This knob and the next pass false and so keep normal clipping while they paint.
    setUpKnob (hysteresisBloomKnob, hysteresisBloomLabel, "Hysteresis Bloom", "Hysteresis Bloom", false);
    hysteresisBloomKnob.getProperties().set ("knobType", 1);
    amplitudeLfoAttachment = std::make_unique<SliderAttachment> (apvts, "amplitudeLfo", amplitudeLfoKnob);
    // The component's name and the visible caption differ for this knob: "Amplitude" is the name,
    // "Fluctuation" is what the user reads. Code that looks at the name must not expect the
    // caption.
    setUpKnob (amplitudeLfoKnob, amplitudeLfoLabel, "Amplitude", "Fluctuation", false);
    amplitudeLfoKnob.getProperties().set ("knobType", 1);
    lowShelfGainAttachment = std::make_unique<SliderAttachment> (apvts, "lowShelfGain", lowShelfGainKnob);
    highShelfGainAttachment = std::make_unique<SliderAttachment> (apvts, "highShelfGain", highShelfGainKnob);

    // The table is built in place from std::pair, and each entry is copied into the loop
    // variables. The lambda copies them again, so it does not depend on the temporary list.
    for (auto [toggle, id] : { std::pair { &lowShelfPreTransToggle, "lowShelfPreTrans" },
                               std::pair { &highShelfPreTransToggle, "highShelfPreTrans" } })
    {
        toggle->setLabels ("Post", "Pre Trans");
        selectImmediately (*toggle, initialRaw (id) > 0.5f ? 1 : 0);
        addAndMakeVisible (*toggle);
        toggle->onClick = [this, toggle = toggle, id = id] { twoPositionToggleClicked (*toggle, id); };
    }

    deltaMonitorAttachment = std::make_unique<ButtonAttachment> (apvts, "deltaMonitor", deltaMonitorButton);
    unityModeAttachment = std::make_unique<ButtonAttachment> (apvts, "unityMode", unityModeButton);
    compensateGainAttachment = std::make_unique<ButtonAttachment> (apvts, "compensateGain", compensateGainButton);
    invertPolarityAttachment = std::make_unique<ButtonAttachment> (apvts, "invertPolarity", invertPolarityButton);
    lpfBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "lpfBypass", lpfBypassButton);
    hpfBypassAttachment = std::make_unique<ButtonAttachment> (apvts, "hpfBypass", hpfBypassButton);
    bypassAttachment = std::make_unique<ButtonAttachment> (apvts, "bypass", bypassButton);
    loudnessMatchAttachment = std::make_unique<ButtonAttachment> (apvts, "loudnessMatch", loudnessMatchButton);
    clipPostOutputAttachment = std::make_unique<ButtonAttachment> (apvts, "clipPostOutput", clipPostOutputButton);
    // By now lpfScaleBox holds its three items. The attachment spreads the parameter's 0..1 range
    // over them: the middle choice is 0.5, and 0.5 x (3 - 1) gives index 1, "37.95kHz".
    lpfScaleAttachment = std::make_unique<ComboBoxAttachment> (apvts, "lpfScale", lpfScaleBox);
    tubeLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "tubeLink", tubeLinkButton);
    transLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "transLink", transLinkButton);
    expansionLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "expansionLink", expansionLinkButton);
    filterLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "filterLink", filterLinkButton);
    lpfLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "lpfLink", lpfLinkButton);
    clipLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "clipLink", clipLinkButton);
    lowShelfLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "lowShelfLink", lowShelfLinkButton);
    highShelfLinkAttachment = std::make_unique<ButtonAttachment> (apvts, "highShelfLink", highShelfLinkButton);
    bypassLinkedAttachment = std::make_unique<ButtonAttachment> (apvts, "bypassLinked", bypassLinkedButton);

    // 10. The raw value cache, the selectors' last-seen values and positions.
    for (size_t i = 0; i < rawParams.size(); ++i)
        rawParams[i] = apvts.getRawParameterValue (rawParamIds[i]);

    // The last-seen values start from the current parameters, so a later comparison reports only
    // real changes and not the difference from a default. This needs the rawParams cache filled
    // just above.
    timerCache.lastTransPattern = rawValue (rawTransPattern) > 0.5f;
    timerCache.lastHpfTight = rawValue (rawHpfTight) > 0.5f;
    timerCache.lastClipperPos = rawValue (rawClipperPos) > 0.5f;
    // The parameter says "bypassed" but the cache says "on", hence the reversed comparison: a raw
    // value of 0 means the high-pass is on.
    timerCache.lastHpfOn = rawValue (rawHpfBypass) < 0.5f;
    // Choice parameters hold their index as a float, so it is rounded before it becomes an int.
    timerCache.lastOversample = (int) (rawValue (rawOversample) + 0.5f);
    timerCache.lastLpfScale = (int) (rawValue (rawLpfScale) + 0.5f);
    // Taken from the toggle and not from the parameter, so it records the position the window is
    // actually showing.
    timerCache.lastExpansionMsIndex = analogExpansionMSToggle.selectedIndex;
    // The toggles were already placed in steps 5 and 6, so these calls normally do nothing. They
    // matter when the host changed a parameter in between: the toggle then slides to the value
    // that was just cached.
    selectAnimated (transPatternToggle, timerCache.lastTransPattern ? 1 : 0);
    selectAnimated (hpfTightToggle, timerCache.lastHpfTight ? 1 : 0);
    selectAnimated (clipperPosToggle, timerCache.lastClipperPos ? 1 : 0);
    selectAnimated (analogExpansionMSToggle, rawValue (rawAnalogExpansionMS) > 0.5f ? 1 : 0);
    updateOversampleBox();
    applyLpfScaleLimit();

    // 11. The background's noise texture.
    noiseTile = makeNoiseTile();

    // 12. Hover read-out and help text, the help maps, the overlays and the expand button,
    //     the second-row state, the mouse listening, the knobs' change hooks, the panels.
    hoverValueLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00e5ff));
    hoverValueLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xe8101020));
    hoverValueLabel.setFont (labelFont (hoverValueLabel, 12.0f));
    hoverValueLabel.setJustificationType (juce::Justification::centred);
    hoverValueLabel.setInterceptsMouseClicks (true, false);
    hoverValueLabel.addMouseListener (this, false);
    // Added as a child but not made visible, so it takes no space on screen until something shows
    // it.
    addChildComponent (hoverValueLabel);

    helpLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    helpLabel.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    helpLabel.setJustificationType (juce::Justification::centred);
    helpLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (helpLabel);

    buildHelpMaps();

    // Of the two analysis panels the clipper's starts visible and the filter's hidden. The window
    // listens to both from here on, so a later swap needs no new registration.
    addAndMakeVisible (clipCharOverlay);
    clipCharOverlay.addMouseListener (this, false);
    addChildComponent (eqResponseOverlay);
    eqResponseOverlay.addMouseListener (this, false);

    row2Button.setColour (juce::TextButton::buttonColourId, kPanel);
    row2Button.setColour (juce::TextButton::textColourOffId, kText.withAlpha ((juce::uint8) 0x99));
    setStyleColour (row2Button, "outlineColour", 0xff2a2c36);
    row2Button.onClick = [this] { row2Clicked(); };
    addAndMakeVisible (row2Button);

    // Skipping the clip setup makes painting cheaper, but JUCE then no longer stops these
    // components from drawing outside their bounds. Their drawing must stay inside, or it leaves
    // marks on neighbouring controls.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &unityModeButton, &compensateGainButton, &invertPolarityButton, &loudnessMatchButton,
             &lpfBypassButton, &hpfBypassButton, &tubeBypassButton, &transBypassButton, &expansionBypassButton,
             &clipBypassButton, &hysteresisBypassButton, &lowShelfBypassButton, &highShelfBypassButton,
             &tubeLinkButton, &transLinkButton, &expansionLinkButton, &filterLinkButton, &lpfLinkButton,
             &clipLinkButton, &lowShelfLinkButton, &highShelfLinkButton, &bypassButton, &bypassLinkedButton,
             &clipPostOutputButton, &deltaMonitorButton, &presetSaveButton, &presetLoadButton, &copyABButton,
             &undoButton, &redoButton, &helpButton, &row2Button })
        c->setPaintingIsUnclipped (true);

    // The processor remembers whether the second row is open, so a reopened window starts as it
    // was left.
    row2Shown = processorRef.row2Expanded.load();
    // The animation value and its target start out equal, 1 for open and 0 for closed, so the row
    // appears in its final state and does not slide in as the window opens.
    row2Anim = row2Target = row2Shown ? 1.0f : 0.0f;
    setRow2ButtonText();
    updateRow2Visibility();

    registerMouseListening();

    {
        // Each knob owns the bit of its place in knobsInBitOrder(). lpfResonanceKnob is at index
        // 3, so its mask is 1 << 3 = 8. The 15 knobs fit into the 32 bits.
        const auto knobs = knobsInBitOrder();
        for (size_t bit = 0; bit < knobs.size(); ++bit)
        {
            auto* knob = knobs[bit];
            // The hook only marks the knob and leaves the work to whoever reads the mask, so many
            // changes in a row cost one bit operation each. It runs for changes by the user and
            // for those an attachment passes on from the host.
            knob->onValueChange = [this, mask = (std::uint32_t) 1u << bit] { knobDirtyMask |= mask; };
            // The window remembers an open drag, so that closing it mid-drag can end the
            // parameter's gesture (the attachment itself would leave the host "touching").
            knob->onDragStart = [this, knob] { draggingKnob = knob; };
            knob->onDragEnd = [this] { draggingKnob = nullptr; };
        }
    }

    // The panels join after the controls, so they are drawn above them when shown. presetPanel is
    // added after settingsPanel and lies above it where the two overlap.
    addChildComponent (settingsPanel);
    presetPanel.typeface = lookAndFeel.latinTypeface;
    addChildComponent (presetPanel);

    // 13. The frame's end: open flag and event, display-refresh counter, timer, size limits,
    //     resize handle, initial size.
    processorRef.editorOpen = true;
    installPresetPrompts();
    // The size hints exist only when the plug-in runs as LV2. In other formats the pointer stays
    // null, which parentHierarchyChanged() has to allow for.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        embeddedSizeHints = std::make_unique<EmbeddedSizeHints> (*this);
    auto& logger = tarvo::DiagLogger::get();
    logger.event ("editor", "opened");
    // The display refresh is counted only if logging is enabled at the moment the window opens.
    // Enabling it later does not start the count until the window is opened again.
    if (logger.enabled.load())
        vblankAttachment.emplace (this, [this] { ++vblankCount; });
    // 33 ms gives about 30 ticks a second. JUCE delivers timer callbacks on the message thread, so
    // no tick can arrive in the middle of this constructor even though the timer is started before
    // the window has its size.
    startTimer (33);

    // The design height depends on whether the second row is open, so this must come after
    // row2Shown has been read. The limits are then written into the constrainer before the window
    // and the resize corner begin to use it.
    const int designH = editorgeom::designHeight (row2Shown);
    editorgeom::applySizeLimits (constrainer, designH);
    setConstrainer (&constrainer);

    // The corner keeps a pointer to the constrainer, so the constrainer must outlive it. Being
    // added after the panels, the corner stays reachable above them.
    resizeCorner = std::make_unique<CaptureOnReleaseCorner> (this, &constrainer);
    resizeCorner->onRelease = [this] { resizeCornerReleased(); };
    addAndMakeVisible (*resizeCorner);
    setResizable (true, true);

    // A state holding an out-of-range scale still opens a usable window.
    const auto size = editorgeom::windowSizeForPercent (processorRef.effectiveEditorScale(), row2Shown);
    // Keeps the current position and changes only the size. The size change calls resized(), so
    // every child the layout touches has to exist by now.
    setBounds (getX(), getY(), size.width, size.height);

    // Set last, so that code run from inside the constructor, such as the resized() call caused by
    // setBounds(), can tell that it is not dealing with a finished window.
    constructionDone = true;
}

//==============================================================================
void VantrelEditor::setUpKnob (juce::Slider& knob, juce::Label& label, const char* name, const char* caption,
                               bool unclipped)
{
    // The name identifies the component and the caption is the text under which the user sees it;
    // the two may differ. Neither is the parameter ID, which comes from the attachment or from
    // knobParameterId().
    knob.setName (name);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The knob has no text box, so the value has to be shown by other means, such as the window's
    // hover read-out.
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    if (unclipped)
        knob.setPaintingIsUnclipped (true);
    addAndMakeVisible (knob);

    label.setText (caption, juce::dontSendNotification);
    // Keeps the link from knob to caption, so later code can find the label belonging to a slider.
    // The map holds plain pointers; both components are owned elsewhere and must outlive their
    // entry.
    knobCaptions[&knob] = &label;
    label.setColour (juce::Label::textColourId, kText);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

// Makes a button a toggle, sets its fill and text colours for off and on, and adds it to the
// window as a visible child. Extra properties such as "outlineColour" are left to the caller, and
// a button that should be hidden has to be hidden after this call. The order of calls is also the
// order in which the buttons are stacked.
void VantrelEditor::applySwitchRecipe (juce::TextButton& button, juce::Colour off, juce::Colour offText,
                                       juce::Colour on, juce::Colour onText)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, off);
    button.setColour (juce::TextButton::textColourOffId, offText);
    button.setColour (juce::TextButton::buttonOnColourId, on);
    button.setColour (juce::TextButton::textColourOnId, onText);
    addAndMakeVisible (button);
}

// The link buttons share one look, text and tooltip, so this takes only the button. It makes the
// button visible like applySwitchRecipe() does, and the same rule holds: hide it afterwards if
// needed. The parameter is bound separately in step 9.
void VantrelEditor::styleLinkButton (juce::TextButton& button)
{
    if (button.getButtonText() != "Link")
        button.setButtonText ("Link");
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, kUnsel);
    button.setColour (juce::TextButton::textColourOffId, kText);
    button.setColour (juce::TextButton::buttonOnColourId, kAccent);
    button.setColour (juce::TextButton::textColourOnId, white);
    button.setTooltip ("Link to Master Bypass");
    setStyleColour (button, "outlineColour", 0x594fc3f7);
    addAndMakeVisible (button);
}

// Prepares one of the four per-channel level read-outs. In contrast to the peak labels set up in
// step 7, it adds no mouse listener.
void VantrelEditor::styleDbReadout (juce::Label& label)
{
    label.setText ("-inf dB", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, kAccent);
    label.setFont (labelFont (label, 13.0f));
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

// Takes the font the window's look-and-feel would use for this label and changes only its height,
// so typeface and style stay consistent. The label is not modified; the caller has to pass the
// result to setFont().
juce::Font VantrelEditor::labelFont (juce::Label& label, float height)
{
    return lookAndFeel.getLabelFont (label).withHeight (height);
}

void VantrelEditor::buildHelpMaps()
{
    // Each map holds the text itself; a control whose key the table lacks gets no entry.
    const auto& table = HelpTexts::get();
    // Written as a generic lambda so that one body serves both maps, the one keyed by slider and
    // the one keyed by component. The lookup result is tested before the insertion, because
    // writing map[control] first would create an empty entry.
    const auto fill = [&table] (auto& map, const auto& pairs) {
        map.max_load_factor (1.0f);
        for (const auto& [key, control] : pairs)
            if (auto it = table.find (juce::String (key)); it != table.end())
                map[control] = it->second;
    };

    // The knobs have a map of their own, keyed by slider pointer. The strings are keys into the
    // help table and have to be spelled exactly as there, since an unmatched key is skipped
    // without any message.
    const std::pair<const char*, juce::Slider*> knobs[] = {
        { "inputTrim", &inputTrimKnob },         { "tubeDrive", &tubeDriveKnob },
        { "transTolerance", &transToleranceKnob }, { "analogExpansion", &analogExpansionKnob },
        { "hysteresis", &hysteresisKnob },       { "hysteresisBloom", &hysteresisBloomKnob },
        { "lpfResonance", &lpfResonanceKnob },   { "hpfResonance", &hpfResonanceKnob },
        { "analogClipChar", &analogClipCharKnob }, { "analogClipTone", &analogClipToneKnob },
        { "clipSymmetry", &clipSymmetryKnob },   { "outputTrim", &outputTrimKnob },
        { "amplitudeLfo", &amplitudeLfoKnob },   { "lowShelfGain", &lowShelfGainKnob },
        { "highShelfGain", &highShelfGainKnob },
    };
    fill (sliderHelpKeys, knobs);

    // A list of pairs rather than a map by key, because several controls may share one text:
    // "peakMeter" appears three times, for both peak labels and the meter area. The section bypass
    // and link buttons are not listed and so get no entry here.
    const std::pair<const char*, juce::Component*> components[] = {
        { "compensateGain", &compensateGainButton },   { "unityMode", &unityModeButton },
        { "loudnessMatch", &loudnessMatchButton },     { "clipPostOutput", &clipPostOutputButton },
        { "deltaMonitor", &deltaMonitorButton },       { "hystSubLPF", &hystSubLPFButton },
        { "oversample", &oversampleButton },           { "gpuProcessing", &gpuProcessingButton },
        { "rmsMeter", &rmsMeter },                     { "peakMeter", &inPeakLabel },
        { "peakMeter", &outPeakLabel },                { "peakMeter", &peakMeterArea },
        { "eqResponse", &eqResponseOverlay },          { "clipCharOverlay", &clipCharOverlay },
        { "undo", &undoButton },                       { "redo", &redoButton },
        { "presetSave", &presetSaveButton },           { "presetLoad", &presetLoadButton },
        { "factoryPreset", &presetBox },               { "presetAB", &abSlotToggle },
        { "presetCopy", &copyABButton },               { "modelMode", &modelModeToggle },
        { "masterBypass", &bypassButton },             { "bypassLinked", &bypassLinkedButton },
        { "invertPolarity", &invertPolarityButton },   { "settings", &settingsButton },
        { "helpToggle", &helpButton },                 { "home", &homeButton },
        { "lowShelfPreTrans", &lowShelfPreTransToggle }, { "highShelfPreTrans", &highShelfPreTransToggle },
        { "hpfTight", &hpfTightToggle },               { "transPattern", &transPatternToggle },
        { "clipperPos", &clipperPosToggle },           { "analogExpansionMS", &analogExpansionMSToggle },
        { "lpfScale", &lpfScaleBox },
    };
    fill (componentHelpKeys, components);
}

void VantrelEditor::registerMouseListening()
{
    // A listener a component already has is not added again, so the first registration's
    // nested-children setting stands for the controls registered earlier.
    const auto knobs = { &inputTrimKnob,       &tubeDriveKnob,     &transToleranceKnob, &lpfResonanceKnob,
                         &hpfResonanceKnob,    &analogExpansionKnob, &hysteresisKnob,   &hysteresisBloomKnob,
                         &amplitudeLfoKnob,    &outputTrimKnob,    &analogClipCharKnob, &analogClipToneKnob,
                         &clipSymmetryKnob,    &lowShelfGainKnob,  &highShelfGainKnob };
    // The second argument makes the window also hear events from components nested inside the
    // knob, so an event is reported wherever on the knob it occurs.
    for (auto* k : knobs)
        k->addMouseListener (this, true);

    // The oversample button, the needle meter, the peak read-outs and the two analysis panels are
    // missing on purpose of order: the constructor has registered them already. A new control that
    // should react to hovering or special clicks needs an entry here or a registration of its own.
    juce::Component* others[] = { &compensateGainButton,   &unityModeButton,         &loudnessMatchButton,
                                  &clipPostOutputButton,   &deltaMonitorButton,      &hystSubLPFButton,
                                  &gpuProcessingButton,    &modelModeToggle,         &bypassButton,
                                  &bypassLinkedButton,     &invertPolarityButton,    &settingsButton,
                                  &undoButton,             &redoButton,              &presetSaveButton,
                                  &presetLoadButton,       &presetBox,               &abSlotToggle,
                                  &copyABButton,           &lowShelfPreTransToggle,  &highShelfPreTransToggle,
                                  &hpfTightToggle,         &transPatternToggle,      &clipperPosToggle,
                                  &analogExpansionMSToggle, &lpfScaleBox,            &helpButton,
                                  &homeButton };
    for (auto* c : others)
        c->addMouseListener (this, true);
}

// Finds a knob's parameter by comparing addresses, so it works only for the window's own knob
// members. A slider outside the list, such as the hidden ceiling and dry/wet sliders, gives an
// empty string, which callers have to check. The IDs must match those used for the attachments in
// the constructor.
juce::String VantrelEditor::knobParameterId (const juce::Slider& knob) const
{
    const std::pair<const juce::Slider*, const char*> ids[] = {
        { &inputTrimKnob, "inputTrim" },         { &tubeDriveKnob, "tubeDrive" },
        { &transToleranceKnob, "transTolerance" }, { &lpfResonanceKnob, "lpfResonance" },
        { &hpfResonanceKnob, "hpfResonance" },   { &analogExpansionKnob, "analogExpansion" },
        { &hysteresisKnob, "hysteresis" },       { &hysteresisBloomKnob, "hysteresisBloom" },
        { &amplitudeLfoKnob, "amplitudeLfo" },   { &outputTrimKnob, "outputTrim" },
        { &analogClipCharKnob, "analogClipChar" }, { &analogClipToneKnob, "analogClipTone" },
        { &clipSymmetryKnob, "clipSymmetry" },   { &lowShelfGainKnob, "lowShelfGain" },
        { &highShelfGainKnob, "highShelfGain" },
    };
    for (const auto& [k, id] : ids)
        if (k == &knob)
            return id;
    return {};
}

// The order defines the bits of knobDirtyMask: outputTrimKnob at index 9 is bit 512,
// highShelfGainKnob at index 14 is bit 16384. Code that tests single bits depends on it, so new
// knobs belong at the end and the array size has to grow with them.
std::array<juce::Slider*, 15> VantrelEditor::knobsInBitOrder() noexcept
{
    return { &inputTrimKnob,       &tubeDriveKnob,      &transToleranceKnob, &lpfResonanceKnob,
             &hpfResonanceKnob,    &analogExpansionKnob, &hysteresisKnob,    &hysteresisBloomKnob,
             &amplitudeLfoKnob,    &outputTrimKnob,     &analogClipCharKnob, &analogClipToneKnob,
             &clipSymmetryKnob,    &lowShelfGainKnob,   &highShelfGainKnob };
}

//==============================================================================
float VantrelEditor::rawValue (RawParam which, float fallback) const noexcept
{
    // A parameter the tree lacks leaves its entry null; readers skip it instead of crashing.
    auto* v = rawParams[(size_t) which];
    // The value is an atomic owned by the parameter tree and may be written by another thread at
    // any time. Two calls in a row can therefore return different values; read once into a local
    // where a decision needs a stable one.
    return v != nullptr ? v->load (std::memory_order_acquire) : fallback;
}

// Selects a position and lets the toggle slide there: the index changes at once, while animPos
// stays where it was and the toggle's own timer is started at 16 ms. Selecting the current
// position does nothing, so this can be called repeatedly without restarting the slide. onClick is
// not called.
void VantrelEditor::selectAnimated (SlideToggle& toggle, int position)
{
    // Out-of-range positions are clamped, so position 5 on a three-position toggle selects index
    // 2. The inner jmax keeps the upper limit at 0 or more for a toggle without positions, because
    // jlimit needs its limits in order.
    const int i = juce::jlimit (0, juce::jmax (0, toggle.numPositions - 1), position);
    if (i != toggle.selectedIndex)
    {
        toggle.selectedIndex = i;
        toggle.startTimer (16);
    }
}

// The version without a slide, used while the window is being built: index and animPos are set
// together, so the first paint already shows the final position. If the index is unchanged,
// animPos is left alone and a slide in progress carries on.
void VantrelEditor::selectImmediately (SlideToggle& toggle, int position)
{
    const int i = juce::jlimit (0, juce::jmax (0, toggle.numPositions - 1), position);
    if (i != toggle.selectedIndex)
    {
        toggle.selectedIndex = i;
        toggle.animPos = (float) i;
        toggle.repaint();
    }
}

// Repaints the window area covered by a panel and, for an OptionsPanel, by its open sub-panel.
// Both bounds are relative to their parents, so joining them is correct only while panel and
// sub-panel are direct children of this window.
void VantrelEditor::repaintPanelArea (const juce::Component& panel)
{
    auto area = panel.getBounds();
    if (auto* options = dynamic_cast<const OptionsPanel*> (&panel))
        if (auto* sub = options->subPanel.get())
            if (sub->isVisible() && ! sub->getBounds().isEmpty())
                area = area.getUnion (sub->getBounds());

    // This test has to come before the area is expanded: an empty rectangle grown by 2 on each
    // side would become 4 x 4 pixels and cause a pointless repaint.
    if (area.isEmpty())
        return;

    // The margin of 2 pixels takes in what is drawn right at the panel's edge: a panel from x =
    // 100 to 300 repaints 98 to 302. The result is then cut to the window, and nothing is
    // repainted if the panel lies wholly outside.
    area = area.expanded (2).getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

// Builds a 256 x 256 tile of grey noise. The fixed seed gives the same pattern each time the
// window opens, so the background does not change between sessions.
juce::Image VantrelEditor::makeNoiseTile()
{
    juce::Image tile (juce::Image::ARGB, 256, 256, true);
    juce::Random random (42);
    // Write-only access is enough because the loops set every pixel.
    juce::Image::BitmapData data (tile, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // One random value serves all three channels, which keeps the noise free of colour.
            // The alpha of 6 out of 255, about 2.4 %, makes it a faint texture over whatever is
            // drawn beneath.
            const auto v = (juce::uint8) random.nextInt (256);
            data.setPixelColour (x, y, juce::Colour (v, v, v, (juce::uint8) 6));
        }
    return tile;
}

// Draws the load as a bar that grows from the bottom over a faint track. The track is painted
// first and always, so the bar keeps its outline at zero load.
void VantrelEditor::CpuBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0x20ffffff));
    g.fillRoundedRectangle (bounds, 2.0f);

    // A value that is not a finite number counts as no load; checking this first matters because
    // clamping does not reliably remove a NaN. Anything else is held to 0..1.
    const float v = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    const float filled = v * bounds.getHeight();
    // Less than half a pixel of fill is left out, as it would show only as a smudge at the bottom
    // edge.
    if (filled > 0.5f)
    {
        // Load is mapped onto the meter's colour scale from -36 to 0 dB. A load of 0.25 on a bar
        // 40 pixels high fills 10 pixels in the colour for -27 dB; full load takes the colour for
        // 0 dB.
        g.setColour (RmsMeter::getColourForDB (v * 36.0f - 36.0f));
        g.fillRoundedRectangle (bounds.withTop (bounds.getBottom() - filled), 2.0f);
    }
}

// Picks the button's symbol from row2Shown, so it has to be called after that flag changes. The
// flag holds the chosen state and not the progress of the animation, so the symbol switches at
// once.
void VantrelEditor::setRow2ButtonText()
{
    // The symbols are written as UTF-8 bytes and need the CharPointer_UTF8 wrapper, since
    // juce::String does not accept such bytes from a plain char pointer.
    const juce::String text = row2Shown ? juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb2"))
                                        : juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbc"));
    if (row2Button.getButtonText() != text)
        row2Button.setButtonText (text);
}

// Copies the window's scale and second-row state from the processor into the record shared through
// brui::sessionUi(). The reference is essential, as a copy would be discarded on return. The
// processor's values must be up to date before this is called.
void VantrelEditor::recordSessionUi()
{
    auto& session = brui::sessionUi();
    session.editorScale = processorRef.editorScale.load();
    session.row2Expanded = processorRef.row2Expanded.load();
    // Marks the record as filled, so a reader can tell stored values from the initial ones.
    session.saved = true;
}

// JUCE calls this whenever the window or one of its ancestors gets a new parent, and that can
// happen before the hints exist or in a format that has none, hence the null test.
void VantrelEditor::parentHierarchyChanged()
{
    if (embeddedSizeHints != nullptr)
        embeddedSizeHints->followParent();
}
