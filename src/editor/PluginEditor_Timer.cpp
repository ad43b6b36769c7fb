// The 33 ms refresh tick: its fixed order of steps, its diagnostics, the hidden-window rule,
// the window-state steps (second row and scale changed from outside, the row animation,
// dialog centring), the preset-list flag, the flash countdowns, the slide toggles that follow
// their parameters and the repaint of marked knobs. The other steps live in the units of
// their concern: sections, status, meters, overlays and help.

#include "editor/PluginEditor.h"

#include "diagnostics/DiagLogger.h"
#include "editor/EditorGeometry.h"
#include "editor/FixedAlertWindow.h"
#include "processor/PluginProcessor.h"
#include "ui/ThemePalette.h"

namespace
{
using Kind = tarvo::DiagLogger::Kind;

/** Writes the tick's duration when it ends, whichever way it ends. */
struct TickTimer
{
    // Held by reference, so that the destructor sees whether logging is still on when the tick
    // ends.
    tarvo::DiagLogger& logger;
    // Whether logging was on when the tick began. Only then does start hold a real time; if
    // logging came on during the tick, the duration would be measured from 0.
    bool enabled = false;
    double start = 0.0;

    ~TickTimer()
    {
        if (enabled && logger.enabled.load())
            logger.push (Kind::uiTick, (float) ((logger.now() - start) * 1000.0), 0.0f);
    }
};
} // namespace

// Runs every step in a fixed order on the message thread. Steps that change the window's row,
// scale or height come before the dialogs are centred, so a dialog is placed against the new size.
// While the window is hidden, 29 of 30 ticks stop after the diagnostics, which leaves about one
// full pass a second.
void VantrelEditor::timerCallback()
{
    diagNotePostPaint(); // 1

    // 2. Diagnostics: gaps between ticks, mouse moves, full paints, the display's refresh rate.
    auto& logger = tarvo::DiagLogger::get();
    const bool logging = logger.enabled.load();
    double t = 0.0;
    if (logging)
    {
        t = logger.now();
        // The first logged tick has no predecessor to measure from, so it only stores its time.
        if (lastTickTime > 0.0)
            logger.push (Kind::uiGap, (float) ((t - lastTickTime) * 1000.0), 0.0f);
        lastTickTime = t;

        if (mouseEventCount >= 1)
        {
            logger.push (Kind::mouse, (float) mouseEventCount, 0.0f);
            mouseEventCount = 0;
        }

        // Reading and clearing in one atomic step keeps a paint counted in between from being
        // lost.
        if (const int n = paintFullCount.exchange (0); n != 0)
            logger.event ("paintFull", "count=" + juce::String (n));

        if (vblankWindowStart <= 0.0)
            vblankWindowStart = t;
        // The rate is averaged over the time that really passed, since a tick rarely lands on the
        // full second: 61 callbacks in 1.02 s are logged as 59.8.
        if (t - vblankWindowStart >= 1.0)
        {
            const double rate = (double) vblankCount / (t - vblankWindowStart);
            logger.event ("vblank", "rate=" + juce::String (rate, 1));
            vblankCount = 0;
            vblankWindowStart = t;
        }
    }
    // Lives until the function returns, so the short ticks of a hidden window are logged too. It
    // starts from t, which puts the diagnostics above inside the measured time.
    const TickTimer tickTimer { logger, logging, t };

    // 3. A hidden window runs in full only every 30th tick.
    if (isShowing())
        hiddenTickCount = 0;
    else if (++hiddenTickCount % 30 != 0)
        return;

    showCpuLoad();                                                             // 4
    settingsButton.setToggleState (settingsPanelOpen, juce::dontSendNotification); // 5
    outlineOptionBoxes();                                                      // 6
    showClipperFooter();                                                       // 7
    followRow2FromOutside();                                                   // 8
    followHelpMode();                                                          // 9
    followScaleFromOutside();                                                  // 10
    stepRow2Animation();                                                       // 11
    keepOwnWindowOnScreen();
    centreOwnedDialogs();                                                      // 12
    // The flag is cleared before the list is filled: a change announced during the filling sets it
    // again and is taken on the next tick.
    if (processorRef.presetListChanged.exchange (false))                       // 13
        populatePresetBox();
    applySectionState();                                                       // 14
    colourBypassButtons();                                                     // 15
    colourSubLpfButton();                                                      // 16
    followModelToggle();                                                       // 17
    colourGpuButton();                                                         // 18
    followOversampleButton();                                                  // 19
    setNeedleTargets();                                                        // 20
    // Counts full passes only; ticks skipped for a hidden window do not advance it.
    ++tickCount;                                                               // 21
    showLevelReadouts();                                                       // 22
    countDownFlashes();                                                        // 23
    followSlideToggles();                                                      // 24
    keepOversamplingPrepared();                                                // 25
    followLpfScaleChoices();                                                   // 26
    showAutoLevelText();                                                       // 27
    takeClipMeter();                                                           // 28
    analyseClipper();                                                          // 29
    computeFilterCurves();                                                     // 30
    stepHoverReadout();                                                        // 31
    stepHelpOverlay();                                                         // 32
    followLevelKnobs();                                                        // 33
    repaintMeters();                                                           // 34
    repaintMarkedKnobs();                                                      // 35
}                                                                              // 36: tickTimer

// Measures the time from the end of the last paint to the next tick. The stored time is cleared
// afterwards, also with logging off, so one paint is never measured twice.
void VantrelEditor::diagNotePostPaint()
{
    if (lastPaintEndTime <= 0.0)
        return;

    auto& logger = tarvo::DiagLogger::get();
    if (logger.enabled.load())
        logger.push (Kind::postPaint, (float) ((logger.now() - lastPaintEndTime) * 1000.0), 0.0f);
    lastPaintEndTime = 0.0;
}

// Cuts the area to the editor's bounds first; an area wholly outside asks for no repaint.
void VantrelEditor::repaintClipped (juce::Rectangle<int> area)
{
    area = area.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void VantrelEditor::outlineOptionBoxes()
{
    using namespace theme;
    presetBox.setColour (juce::ComboBox::outlineColourId,
                         kAccent.withAlpha ((juce::uint8) (presetPanel.isVisible() ? 0xb2 : 0x59)));
    lpfScaleBox.setColour (juce::ComboBox::outlineColourId,
                           lpfScalePanel.isVisible() ? kAccent.withAlpha ((juce::uint8) 0xb2) : kDivider);
}

// Keeps position and width and derives the height from the current width, so a change of row never
// alters the scale.
void VantrelEditor::applyWindowHeightFor (float designH)
{
    const int h = editorgeom::heightForWidth (getWidth(), designH);
    setBounds (getX(), getY(), getWidth(), h);
}

// Takes over a row state set by someone else at once, without animation. A running animation is
// left to stepRow2Animation.
void VantrelEditor::followRow2FromOutside()
{
    // Restoring the host's saved state can change the row while the window is open.
    if (row2Animating || processorRef.row2Expanded.load() == row2Shown)
        return;

    row2Shown = processorRef.row2Expanded.load();
    setRow2ButtonText();
    // Value and target are set equal, so no distance is left over for a later animation step.
    row2Anim = row2Target = row2Shown ? 1.0f : 0.0f;
    row2Animating = false;
    const int designH = editorgeom::designHeight (row2Shown);
    editorgeom::applySizeLimits (constrainer, designH);
    applyWindowHeightFor ((float) designH);
    updateRow2Visibility();
    backgroundDirty = true;
}

// Compares percentages rather than pixels: a width that already maps to the wanted percentage is
// left alone, so the window is not resized on every tick. During the row animation the height
// belongs to stepRow2Animation, and this step waits.
void VantrelEditor::followScaleFromOutside()
{
    if (row2Animating)
        return;

    // The bounded view: a state holding 0 or 1000 keeps a usable window.
    const int p = juce::jmin (processorRef.effectiveEditorScale(), largestFittingPercent (row2Shown));
    if (p == editorgeom::percentForWidth (getWidth()))
        return;

    const auto size = editorgeom::windowSizeForPercent (p, row2Shown);
    constrainer.holdWidth (0);
    setBounds (getX(), getY(), size.width, size.height);
}

// Moves the row one step per tick towards its target, then watches the height for a while after it
// has arrived. The window height, the size limits and the stored session state all follow from
// row2Anim.
void VantrelEditor::stepRow2Animation()
{
    if (! row2Animating)
    {
        // A window system that is slow to follow quick resizes can report an earlier step's
        // size last, and the window then stays between the two heights. Shortly after the
        // animation the final height is made again (a width change means the user resizes).
        if (row2SettleTicks > 0 && --row2SettleTicks % 5 == 0)
        {
            // The countdown from 30 gets here at 25, 20, 15, 10, 5 and 0, so the height is checked
            // six times, over about one second. It is computed from the current width, so a resize
            // by the user in the meantime is respected.
            const float designH = (float) editorgeom::designHeight (row2Shown);
            if (getHeight() != editorgeom::heightForWidth (getWidth(), designH))
                applyWindowHeightFor (designH);
        }
        // Late size reports are over: the fixed aspect ratio applies to any size again.
        if (row2SettleTicks == 0)
            constrainer.holdWidth (0);
        return;
    }

    // Each step covers 45% of the remaining distance. Opening from 0 gives 0.45, 0.70, 0.83 and so
    // on; the ninth step comes within 0.005 and snaps to 1, after about 0.3 s.
    row2Anim += (row2Target - row2Anim) * 0.45f;
    if (std::abs (row2Anim - row2Target) < 0.005f)
    {
        // The approach alone would never quite reach the target, so the last step sets it exactly;
        // the final height then has no remainder.
        row2Anim = row2Target;
        row2Animating = false;
        row2SettleTicks = 30;
        editorgeom::applySizeLimits (constrainer, row2Target > 0.5f ? editorgeom::expandedHeight
                                                                    : editorgeom::compactHeight);
        backgroundDirty = true;
    }

    // 590 is the compact design height and 260 what the second row adds: a row2Anim of 0.5 gives
    // 720, the open row 850.
    const float designH = 590.0f + 260.0f * row2Anim;
    editorgeom::applySizeLimits (constrainer, editorgeom::roundHalfEven (designH));
    // Also runs on the step that ends the animation, so the final height is in place before the
    // session state is recorded below.
    applyWindowHeightFor (designH);

    // The final height is the window's state: keep it for the next window.
    if (! row2Animating)
        recordSessionUi();
}

void VantrelEditor::centreOwnedDialogs()
{
    auto* modal = dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
    // The cast yields null both when nothing is modal and when the modal component is of another
    // type. The owner test leaves alone a dialog that belongs to another open editor.
    if (modal == nullptr || modal->ownerEditor != this)
        return;

    // A dialog that is a child of the editor is placed in the editor's own coordinates; one in a
    // window of its own is centred around the editor.
    if (modal->getParentComponent() == this)
        modal->setCentrePosition (getWidth() / 2, getHeight() / 2);
    else
        modal->centreAroundComponent (this, modal->getWidth(), modal->getHeight());
}

void VantrelEditor::countDownFlashes()
{
    // Undo and redo stay highlighted for nine ticks after a click; the tenth restores them.
    for (auto [button, ticks] : { std::pair { &undoButton, &timerCache.undoFlashTicks },
                                  std::pair { &redoButton, &timerCache.redoFlashTicks } })
    {
        // A finished countdown rests at 0 and is skipped, so the normal colour is set once, on the
        // step from 1 to 0, and not on every later tick.
        if (*ticks < 1)
            continue;
        --*ticks;
        button->setColour (juce::TextButton::buttonColourId, *ticks == 0 ? theme::kPanel : theme::kAccent);
    }

    if (timerCache.copyFlashTicks >= 1)
        --timerCache.copyFlashTicks;
    const bool slotB = processorRef.abSlotBActive.load();
    // The buttons are refreshed when the active slot changes and on each step of the copy
    // countdown, including the one that reaches 0 and ends the highlight.
    if (slotB != timerCache.lastSeenSlotB || timerCache.copyFlashTicks != timerCache.lastSeenCopyFlash)
    {
        timerCache.lastSeenSlotB = slotB;
        timerCache.lastSeenCopyFlash = timerCache.copyFlashTicks;
        updatePresetButtons();
    }
}

// Moves each toggle only when its parameter's index differs from the one remembered, so a
// parameter changed by the host or a preset reaches the toggle within a tick and an unchanged one
// costs a comparison.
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

    // The cache holds these three as bool, while follow needs an int it can write to. They are
    // copied out here and must be copied back after the calls, or the same change would be seen
    // again on every tick.
    int transPattern = timerCache.lastTransPattern ? 1 : 0;
    int hpfTight = timerCache.lastHpfTight ? 1 : 0;
    int clipperPos = timerCache.lastClipperPos ? 1 : 0;
    follow (transPatternToggle, rawValue (rawTransPattern) > 0.5f ? 1 : 0, transPattern, true);
    follow (hpfTightToggle, rawValue (rawHpfTight) > 0.5f ? 1 : 0, hpfTight, true);
    follow (clipperPosToggle, rawValue (rawClipperPos) > 0.5f ? 1 : 0, clipperPos, true);
    timerCache.lastTransPattern = transPattern != 0;
    timerCache.lastHpfTight = hpfTight != 0;
    timerCache.lastClipperPos = clipperPos != 0;

    // With fewer than two input channels the toggle shows position 0 whatever the parameter holds;
    // the parameter itself is not written.
    const bool stereo = processorRef.getTotalNumInputChannels() >= 2;
    follow (analogExpansionMSToggle, (stereo && rawValue (rawAnalogExpansionMS, 1.0f) > 0.5f) ? 1 : 0,
            timerCache.lastExpansionMsIndex, false);
    follow (lowShelfPreTransToggle, rawValue (rawLowShelfPreTrans) > 0.5f ? 1 : 0,
            timerCache.lastLowShelfPreTransIndex, true);
    follow (highShelfPreTransToggle, rawValue (rawHighShelfPreTrans) > 0.5f ? 1 : 0,
            timerCache.lastHighShelfPreTransIndex, true);
}

// Collects the knobs marked since the last tick into one round of repaints, however often each was
// marked.
void VantrelEditor::repaintMarkedKnobs()
{
    if (knobDirtyMask == 0)
        return;

    const auto mask = knobDirtyMask;
    // Cleared before the loop, so a mark set while the repaints are requested waits for the next
    // tick and is not wiped.
    knobDirtyMask = 0;
    // The margin around each knob grows with the window: 30 pixels at a width of 1078, 60 at 2156.
    const int m = editorgeom::roundHalfEven ((float) getWidth() * 0.027829314f); // 30 / 1078
    const auto knobs = knobsInBitOrder();
    // Bit n stands for entry n of knobsInBitOrder, so whoever sets a bit must use the same order,
    // or the wrong knob is repainted.
    for (size_t bit = 0; bit < knobs.size(); ++bit)
        if ((mask & (1u << bit)) != 0)
            repaintClipped (knobs[bit]->getBounds().expanded (m));
}
