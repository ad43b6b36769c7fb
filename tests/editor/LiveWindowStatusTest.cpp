// Model, GPU and oversampling status after a refresh tick: the model selector's position,
// captions and family colours, the GPU switch's state colours, the oversampling and "Sub LPF"
// buttons, the oversampling choice kept within what was prepared, and the LPF-scale items the
// rate class allows (without touching the saved choice).

#include "LiveWindowSupport.h"

#include "ui/ThemePalette.h"

using namespace editortest;

// Each row sets the mode and the two remembered models, runs one tick and reads the toggle back.
// Mode 0 gives position 0, modes 1, 5 and 6 give position 1, modes 2, 3 and 4 give position 2. The
// position the mode is on takes its caption and colour from the mode itself, the other from its
// remembered model. In the last row mode 2 shows "Professional" although the remembered model is
// 4, while the Hybrid position still shows "Hybrid-" for the remembered 6.
TEST_F (LiveWindow, ModelSelectorPositionCaptionsAndColours)
{
    const juce::Colour blue (0xff4fc3f7), green (0xff4db6ac), yellow (0xffffc107), darkBlue (0xff1976d2),
        orange (0xffff8800), pink (0xffe91e70), red (0xffe53935);
    const struct
    {
        // A remembered Hybrid model of 0, as in the row for model 4, is not a Hybrid variant; the
        // toggle is then expected to show plain "Hybrid" in green.
        int model, lastHybrid, lastPro;
        int position;
        const char* hybridCaption;
        const char* proCaption;
        juce::Colour hybridColour, proColour;
    } cases[] = {
        { 6, 6, 2, 1, "Hybrid-", "Professional", darkBlue, orange },
        { 0, 5, 4, 0, "Hybrid+", "Extreme", yellow, red },
        { 0, 1, 2, 0, "Hybrid", "Professional", green, orange },
        { 1, 6, 3, 1, "Hybrid", "Professional+", green, pink },
        { 5, 6, 2, 1, "Hybrid+", "Professional", yellow, orange },
        { 3, 5, 2, 2, "Hybrid+", "Professional+", yellow, pink },
        { 4, 0, 0, 2, "Hybrid", "Extreme", green, red },
        { 2, 6, 4, 2, "Hybrid-", "Professional", darkBlue, orange },
    };

    auto& e = openShown();
    auto& t = e.modelModeToggle;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("model " + std::to_string (c.model));
        setQuietly ("modelMode", (float) c.model);
        // Written straight into the editor after the parameter is set and before the tick, so the
        // tick reads exactly the row's values.
        e.lastHybridModel = c.lastHybrid;
        e.lastProModel = c.lastPro;
        tick();
        EXPECT_EQ (t.selectedIndex, c.position);
        EXPECT_EQ (t.labels[0], "Standard");
        EXPECT_EQ (t.labels[1], c.hybridCaption);
        EXPECT_EQ (t.labels[2], c.proCaption);
        EXPECT_EQ (t.positionColours[0], blue);
        EXPECT_EQ (t.positionColours[1], c.hybridColour);
        EXPECT_EQ (t.positionColours[2], c.proColour);
        EXPECT_EQ (t.textColour, theme::kText);
        EXPECT_TRUE (t.positionEnabled[0] && t.positionEnabled[1] && t.positionEnabled[2]);
        EXPECT_TRUE (t.isEnabled());
    }

    // Without any network model the Hybrid position is offered disabled, yet automation that
    // picks a Hybrid variant still moves the switch there.
    auto& p = *processor;
    // Pointers let one loop clear the six flags and another put them back. LiveWindow::SetUp does
    // not reset them and the processor is shared, so the test has to restore them itself.
    bool* flags[] = { &p.filmTubeLoaded, &p.filmTransLoaded, &p.filmPlusTubeLoaded, &p.filmPlusTransLoaded,
                      &p.filmMinusTubeLoaded, &p.filmMinusTransLoaded };
    bool saved[6];
    for (int i = 0; i < 6; ++i)
    {
        saved[i] = *flags[i];
        *flags[i] = false;
    }
    setQuietly ("modelMode", 6.0f);
    tick();
    // These checks use EXPECT, which carries on after a failure. An ASSERT here would leave the
    // function before the restoring loop and hand the next test a processor without models.
    EXPECT_FALSE (t.positionEnabled[1]);
    EXPECT_TRUE (t.positionEnabled[0] && t.positionEnabled[2]);
    EXPECT_EQ (t.selectedIndex, 1);
    for (int i = 0; i < 6; ++i)
        *flags[i] = saved[i];
    // The restored flags are the ones under which the loop above found all three positions
    // enabled, so one tick must enable the Hybrid position again.
    tick();
    EXPECT_TRUE (t.positionEnabled[1]);
}

TEST_F (LiveWindow, GpuSwitchColoursPerState)
{
    using namespace theme;
    auto& e = openShown();
    if (! e.gpuButtonShown)
        GTEST_SKIP() << "no GPU device in this process: the switch is hidden and never coloured";

    // The fallback state wins over the active one: the third row has both set and expects kSelB.
    // Requested but not running is the accent at alpha 0x4c, 76 of 255 or about 30 %, with the
    // normal text colour instead of white.
    const struct
    {
        const char* what;
        float on;
        bool active, fallback;
        juce::Colour onColour, onText;
    } cases[] = {
        { "requested, not running yet", 1.0f, false, false, kAccent.withAlpha ((juce::uint8) 0x4c), kText },
        { "running", 1.0f, true, false, kAccent, juce::Colours::white },
        { "fallen back to the CPU", 1.0f, true, true, kSelB, juce::Colours::white },
        { "off", 0.0f, false, false, kAccent, juce::Colours::white },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setQuietly ("gpuProcessing", c.on);
        // The processor's reports are set by hand, so no GPU engine has to run for a row.
        // LiveWindow::SetUp clears both members before the next test.
        processor->gpuActive = c.active;
        processor->gpuFallbackLatched = c.fallback;
        tick();
        // The "on" colours are read in the "off" row too: switching off has to put the plain
        // accent back and not leave the fallback colour of the row before.
        EXPECT_EQ (e.gpuProcessingButton.findColour (juce::TextButton::buttonOnColourId), c.onColour);
        EXPECT_EQ (e.gpuProcessingButton.findColour (juce::TextButton::textColourOnId), c.onText);
        EXPECT_EQ (e.gpuProcessingButton.getButtonText(), "GPU");
    }
}

TEST_F (LiveWindow, OversamplingAndSubLpfButtons)
{
    using namespace theme;
    auto& e = openShown();
    // The order is a power of two: 0 is 1x, 1 is 2x, 2 is 4x. The rows go 0, 2, 1, so the button
    // is seen changing both upwards and downwards, and all of them lie within the maxOsOrder of 2
    // that SetUp leaves.
    const struct
    {
        int order;
        const char* caption;
        juce::uint32 background, text;
    } orders[] = { { 0, "1x", 0xff2a2a4a, 0xffddddee }, { 2, "4x", 0xffe53935, 0xffffffff }, { 1, "2x", 0xffffd740, 0xffffffff } };
    for (const auto& o : orders)
    {
        setQuietly ("oversample", (float) o.order);
        tick();
        EXPECT_EQ (e.oversampleButton.getButtonText(), o.caption);
        EXPECT_EQ (e.oversampleButton.findColour (juce::TextButton::buttonColourId), juce::Colour (o.background)) << o.caption;
        EXPECT_EQ (e.oversampleButton.findColour (juce::TextButton::textColourOffId), juce::Colour (o.text)) << o.caption;
    }

    // A choice above what the processor prepared is pulled down, and the host is told.
    setQuietly ("oversample", 2.0f);
    tick();
    // The limit drops while 4x is already chosen. The next tick must write the parameter itself,
    // from 2 to 1, and the caption is read after one more tick.
    processor->maxOsOrder = 1;
    tick();
    EXPECT_EQ (plainValue (*processor, "oversample"), 1.0f);
    tick();
    EXPECT_EQ (e.oversampleButton.getButtonText(), "2x");
    // The limit goes back to SetUp's value before the second half of the test runs.
    processor->maxOsOrder = 2;

    // "Sub LPF" shows its order only while the hysteresis stage runs.
    const struct
    {
        // Parameter values 1 and 2 stand for 2P and 4P. Either bypass greys the button whatever
        // the order is, and the caption stays "Sub LPF" throughout, so colour alone carries the
        // state.
        const char* what;
        float subLpf, transBypass, hysteresisBypass;
        juce::Colour background, text;
    } subLpf[] = {
        { "2P", 1.0f, 0.0f, 0.0f, kAccent, juce::Colours::white },
        { "4P", 2.0f, 0.0f, 0.0f, juce::Colour (0xffe53935), juce::Colours::white },
        { "off", 0.0f, 0.0f, 0.0f, kUnsel, juce::Colours::grey },
        { "4P, transformer bypassed", 2.0f, 1.0f, 0.0f, kUnsel, juce::Colours::grey },
        { "2P, hysteresis bypassed", 1.0f, 0.0f, 1.0f, kUnsel, juce::Colours::grey },
    };
    for (const auto& c : subLpf)
    {
        SCOPED_TRACE (c.what);
        // All three parameters are written in each row because they keep their values between
        // rows: the transformer bypass of the fourth row would otherwise still be on in the fifth.
        setQuietly ("hystSubLPF", c.subLpf);
        setQuietly ("transBypass", c.transBypass);
        setQuietly ("hysteresisBypass", c.hysteresisBypass);
        tick();
        EXPECT_EQ (e.hystSubLPFButton.findColour (juce::TextButton::buttonColourId), c.background);
        EXPECT_EQ (e.hystSubLPFButton.findColour (juce::TextButton::textColourOffId), c.text);
        EXPECT_EQ (e.hystSubLPFButton.getButtonText(), "Sub LPF");
    }
}

TEST_F (LiveWindow, LpfScaleItemsFollowTheRateClassAndTheSavedChoiceStays)
{
    // Opening the window at 44.1 kHz with the highest scale saved: the higher items are
    // offered disabled, and the saved setting is left as it is (the processor limits the
    // corner it uses).
    processor->rateClass = 0;
    // Both the rate class and the parameter are set before the window opens, so that building the
    // editor is covered as well as its ticks.
    setQuietly ("lpfScale", 2.0f);
    auto& e = openShown();
    // Class 0 comes again at the end, to see that items enabled at class 2 are disabled once more.
    for (int rateClass : { 0, 1, 2, 0 })
    {
        SCOPED_TRACE ("rate class " + std::to_string (rateClass));
        processor->rateClass = rateClass;
        tick (2);
        // Item ids start at 1 and scales at 0, hence id - 1. At rate class 1 the items 1 and 2 are
        // enabled and item 3 is not.
        for (int id = 1; id <= 3; ++id)
            EXPECT_EQ (e.lpfScaleBox.isItemEnabled (id), id - 1 <= rateClass) << "item " << id;
        EXPECT_EQ (plainValue (*processor, "lpfScale"), 2.0f);
        // Scale 2 is item 3, which has to stay selected even while it is disabled.
        EXPECT_EQ (e.lpfScaleBox.getSelectedId(), 3);
    }

    // The box outlines brighten while their lists are open.
    EXPECT_EQ (e.lpfScaleBox.findColour (juce::ComboBox::outlineColourId), theme::kDivider);
    EXPECT_EQ (e.presetBox.findColour (juce::ComboBox::outlineColourId), theme::kAccent.withAlpha ((juce::uint8) 0x59));
    // The panels are shown directly, without a click on the boxes; the tick then picks the outline
    // from their visibility. Alpha goes to 0xb2, about 70 %, from 0x59, about 35 %, for the preset
    // box and from the divider colour for the scale box.
    e.lpfScalePanel.setVisible (true);
    e.presetPanel.setVisible (true);
    tick();
    EXPECT_EQ (e.lpfScaleBox.findColour (juce::ComboBox::outlineColourId), theme::kAccent.withAlpha ((juce::uint8) 0xb2));
    EXPECT_EQ (e.presetBox.findColour (juce::ComboBox::outlineColourId), theme::kAccent.withAlpha ((juce::uint8) 0xb2));
    e.lpfScalePanel.setVisible (false);
    e.presetPanel.setVisible (false);
}
