#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The window's geometry as pure functions of its size: the design-unit rounding, the
    window sizes per percentage, the size limits and every rectangle of the layout. The
    editor applies what these return; tests check them without a window.

    The window is designed 1078 units wide and 590 (second row hidden) or 850 (shown) high.
    A length of n units at width W is W x (n / 1078) in single precision, rounded to the
    nearest integer with halves to the even neighbour, each length on its own. */
namespace editorgeom
{
constexpr int designWidth = 1078;
constexpr int compactHeight = 590;  // second row hidden
constexpr int expandedHeight = 850; // second row shown
constexpr int minScalePercent = 75;
constexpr int maxScalePercent = 150;

/** The sizes the Window Size menu offers, in percent, smallest first. */
constexpr int windowSizeRows[] = { 75, 80, 90, 100, 110, 120, 125, 130, 140, 150 };

/** Nearest integer, halves to the even neighbour (what the layout's single-precision
    products are rounded with; 808.5 -> 808, 1347.5 -> 1348). */
int roundHalfEven (float x) noexcept;

/** u(n): the pixel length of n design units at window width w. */
int units (int width, int n) noexcept;

/** s: pixels per design unit at window width w (single precision). */
float scaleOf (int width) noexcept;

int designHeight (bool row2Shown) noexcept;

struct WindowSize
{
    int width = 0, height = 0;
    bool operator== (const WindowSize& o) const noexcept { return width == o.width && height == o.height; }
};

/** The window size for a percentage: width round(p x 10.78), height round(p x (H0 x 0.01)),
    products in single precision, halves to even. */
WindowSize windowSizeForPercent (int percent, bool row2Shown) noexcept;

/** The percentage a width stands for, u(100); gives p back for every width made by
    windowSizeForPercent. */
int percentForWidth (int width) noexcept;

/** Height for a width at an unrounded design height (row animation): round((w / 1078) x h). */
int heightForWidth (int width, float designH) noexcept;

/** Size limits of the window for a design height: width 808..1617, height 0.75 H0 .. 1.5 H0
    (halves to even), fixed aspect ratio 1078 / H0. */
struct SizeLimits
{
    int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    double aspectRatio = 0.0;
};
SizeLimits sizeLimitsFor (int designH) noexcept;
void applySizeLimits (juce::ComponentBoundsConstrainer& constrainer, int designH);

/** What the layout depends on. */
struct LayoutInput
{
    int width = designWidth;
    int height = compactHeight;
    float row2Factor = 0.0f; // t: 0 hidden .. 1 shown (animated in between)
    bool row2Shown = false;  // the row is (being) shown: places the expand button
    bool gpuButton = false;  // the GPU switch is offered
};

/** One knob column of the first row: knob, caption and three items below. */
struct RowOneStack
{
    juce::Rectangle<int> knob, label, item1, item2, item3;
};

/** One column of the second row: two knobs with their captions. */
struct RowTwoStack
{
    juce::Rectangle<int> knob1, label1, knob2, label2;
};

/** Every rectangle the resize handler places, in editor coordinates. */
struct EditorLayout
{
    float scale = 1.0f;        // s
    int editorScale = 100;     // u(100): the window size in percent
    int knobRepaintMargin = 0; // u(30)
    int hoverFontHeight = 0;   // u(11)
    int columnWidth = 0, knobWidth = 0, trimWidth = 0;

    // Header, left to right
    juce::Rectangle<int> bypassButton, invertPolarityButton, undoButton, redoButton, presetBox, presetSaveButton,
        presetLoadButton, abSlotToggle, copyABButton;
    // Header, right end
    juce::Rectangle<int> modelModeToggle, hystSubLPFButton, oversampleButton, helpButton, settingsButton;

    // Trim columns
    juce::Rectangle<int> inputTrimKnob, inputTrimLabel, compensateGainButton, unityModeButton, bypassLinkedButton;
    juce::Rectangle<int> outputTrimKnob, outputTrimLabel, loudnessMatchButton, clipPostOutputButton,
        deltaMonitorButton;

    // First row, columns 0..6
    std::array<RowOneStack, 7> rowOne;

    // Second row: columns 0, 1 and 4 and the two overlays; placed only when t > 0.01
    bool rowTwoPlaced = false;
    RowTwoStack expansionColumn, hysteresisColumn, clipColumn;
    juce::Rectangle<int> eqResponseOverlay, clipCharOverlay;

    // Meter band
    juce::Rectangle<int> rmsMeter, inLeftDbLabel, inRightDbLabel, outLeftDbLabel, outRightDbLabel, rmsInLabel,
        rmsOutLabel, inLabel, outLabel, inPeakLabel, outPeakLabel, meterCentreArea;
    float needleGap = 0.0f;

    juce::Rectangle<int> row2Button;

    // Footer
    juce::Rectangle<int> homeButton, titleLabel, ceilingZone, footerCeilingLabel, footerCeilingValueLabel, grZone,
        footerGrValueLabel, footerGrBar, dryWetZone, footerDryWetLabel, footerDryWetValueLabel, cpuZone, cpuLabel,
        cpuValueLabel, cpuBar, gpuProcessingButton;

    juce::Rectangle<int> resizeCorner;
};

EditorLayout computeLayout (const LayoutInput& input);
} // namespace editorgeom
