#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/EditorSizeConstrainer.h"
#include "editor/OverlayAnalysis.h"
#include "ui/ClipCharOverlay.h"
#include "ui/CustomLookAndFeel.h"
#include "ui/EQResponseOverlay.h"
#include "ui/OptionsPanel.h"
#include "ui/RmsMeter.h"
#include "ui/SlideToggle.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class VantrelProcessor;
class CaptureOnReleaseCorner;
namespace tarvo
{
struct PresetPrompts;
}

/** The plug-in window. The processor creates one when the host asks for its editor; the
    processor outlives it.

    Its units: construction (PluginEditor.cpp), teardown (PluginEditor_Teardown.cpp), layout
    (PluginEditor_Layout.cpp on the pure geometry of EditorGeometry), the refresh timer's frame
    (PluginEditor_Timer.cpp) and its steps: section enable state and knob mute
    (PluginEditor_Sections.cpp), model, GPU and oversampling status (PluginEditor_Status.cpp),
    meters and read-outs (PluginEditor_Meters.cpp), the analysis panels
    (PluginEditor_Overlays.cpp on OverlayAnalysis), help mode and the hover read-out
    (PluginEditor_Help.cpp); painting (PluginEditor_Paint.cpp on BackgroundPainter, and
    PluginEditor_PaintOver.cpp); mouse clicks and drags (PluginEditor_Mouse.cpp), value edit
    (PluginEditor_ValueEdit.cpp), presets and A/B slots (PluginEditor_Presets.cpp on
    PresetFolderScan), the settings menu (PluginEditor_Settings.cpp), About and web links
    (PluginEditor_About.cpp on WebLinks), the model selector and two-position switches
    (PluginEditor_ModelSelector.cpp) and the small control callbacks
    (PluginEditor_Callbacks.cpp).

    Members are declared in construction order; every parameter attachment after its control,
    so that it dies first. They are public: the editor's units and its tests use them by name. */
class EmbeddedSizeHints;
class VantrelEditor : public juce::AudioProcessorEditor,
                      public juce::Timer
{
public:
    explicit VantrelEditor (VantrelProcessor&);
    ~VantrelEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** A vertical bar showing one value 0..1: the CPU load and the clipper's gain reduction. */
    class CpuBar : public juce::Component
    {
    public:
        float value = 0.0f;
        void paint (juce::Graphics&) override;
    };

    /** Raw parameter values the refresh timer reads, in the order of rawParams. */
    enum RawParam : int
    {
        rawBypass, rawTubeBypass, rawTransBypass, rawExpansionBypass, rawClipBypass, rawHysteresisBypass,
        rawLowShelfBypass, rawHighShelfBypass, rawLpfBypass, rawHpfBypass, rawTransPattern, rawHpfTight,
        rawClipperPos, rawOversample, rawLpfScale, rawAnalogExpansionMS, rawHystSubLPF, rawLowShelfPreTrans,
        rawHighShelfPreTrans, rawDeltaMonitor, rawDryWet, rawAnalogClipCeil, rawModelMode,
        rawParamCount
    };
    static const std::array<const char*, rawParamCount> rawParamIds;

    /** The raw (plain) value of a cached parameter; the fallback when the tree lacks it. */
    float rawValue (RawParam which, float fallback = 0.0f) const noexcept;

    /** Repaints the part of the window an options panel (and its open sub-panel) covers. */
    void repaintPanelArea (const juce::Component& panel);

    /** The 256 x 256 noise texture tiled over the background; the same in every editor. */
    static juce::Image makeNoiseTile();

    // Operations the constructor, the timer and the callbacks share.
    void updatePresetButtons();
    void populatePresetBox();
    void updateRow2Visibility();
    void updateOversampleBox();
    void buildOptionsPanel();
    void buildLpfScalePanel();
    void toggleKnobMute (juce::Slider& knob, std::atomic<bool>& muteFlag);
    void updateHoverValueText();

    // Callback bodies the constructor wires to the controls.
    void twoPositionToggleClicked (SlideToggle& toggle, const char* parameterId);
    void modelToggleSelected (int position, bool secondary);
    void clipOrderClicked();
    void abSlotClicked();
    void copyABClicked();
    void presetSaveClicked();
    void presetLoadClicked();
    void undoClicked();
    void redoClicked();
    void helpClicked();
    void settingsClicked();
    void settingsDismissed();
    void row2Clicked();
    void resizeCornerReleased();

    /** Animated move of a slide toggle to a position (clamped); starts its 16 ms timer. */
    static void selectAnimated (SlideToggle& toggle, int position);
    /** Immediate move of a slide toggle to a position (clamped), without animation. */
    static void selectImmediately (SlideToggle& toggle, int position);

    /** Font of the read-out labels: the look-and-feel's label font for the label at a height. */
    juce::Font labelFont (juce::Label& label, float height);

    //==============================================================================
    // Diagnostics and interaction state
    double lastTickTime = 0.0;
    int mouseEventCount = 0;
    std::uint32_t knobDirtyMask = 0;
    std::atomic<int> paintFullCount { 0 };
    double lastPaintEndTime = 0.0;
    std::optional<juce::VBlankAttachment> vblankAttachment;
    int vblankCount = 0;
    double vblankWindowStart = 0.0;
    int hiddenTickCount = 0;
    juce::RangedAudioParameter* dragParameter = nullptr;
    float dragStartValue = 0.0f;
    juce::Point<int> dragStartPos;
    VantrelProcessor& processorRef;
    CustomLookAndFeel lookAndFeel;

    // Controls, part 1
    juce::Slider inputTrimKnob, tubeDriveKnob, transToleranceKnob, lpfResonanceKnob, hpfResonanceKnob, hysteresisKnob,
        outputTrimKnob, hysteresisBloomKnob;
    juce::Label hysteresisBloomLabel, inputTrimLabel, tubeDriveLabel, transToleranceLabel, lpfResonanceLabel,
        hpfResonanceLabel, hysteresisLabel, outputTrimLabel;
    juce::Slider analogExpansionKnob;
    juce::Label analogExpansionLabel;
    juce::TextButton unityModeButton { "Unity" };
    juce::TextButton compensateGainButton { "Compensate Gain" };
    juce::TextButton invertPolarityButton;
    juce::Label inLabel, outLabel;
    juce::TextButton loudnessMatchButton { "AUTO LEVEL" };
    juce::TextButton lpfBypassButton { "Bypass" }, hpfBypassButton { "Bypass" }, tubeBypassButton { "Bypass" },
        transBypassButton { "Bypass" }, expansionBypassButton { "Bypass" }, clipBypassButton { "Bypass" },
        hysteresisBypassButton { "Bypass" }, lowShelfBypassButton { "Bypass" }, highShelfBypassButton { "Bypass" };
    juce::TextButton tubeLinkButton { "Link" }, transLinkButton { "Link" }, expansionLinkButton { "Link" },
        filterLinkButton { "Link" }, lpfLinkButton { "Link" }, clipLinkButton { "Link" }, lowShelfLinkButton { "Link" },
        highShelfLinkButton { "Link" };
    juce::TextButton bypassButton;
    juce::TextButton bypassLinkedButton { "Bypass Linked" };
    SlideToggle hpfTightToggle;
    juce::TextButton clipPostOutputButton { "OUT > CLIP" };
    SlideToggle clipperPosToggle, analogExpansionMSToggle, transPatternToggle;
    juce::Slider dryWetSlider;
    juce::TextButton deltaMonitorButton { juce::String (juce::CharPointer_UTF8 ("\xce\x94 Delta")) };
    SlideToggle abSlotToggle;
    juce::TextButton presetSaveButton, presetLoadButton;
    juce::TextButton copyABButton { "A > B" };
    juce::ComboBox presetBox;
    std::vector<juce::File> userPresetFiles;
    juce::Label titleLabel;
    juce::Label footerCeilingLabel, footerCeilingValueLabel, footerGrValueLabel, footerDryWetLabel,
        footerDryWetValueLabel;

    /** The footer's areas and its two value bars (ceiling, dry/wet). */
    struct FooterBars
    {
        juce::Rectangle<int> ceilingZone, grZone, dryWetZone, cpuZone;
        std::uint32_t ceilingBarColour = 0xff2a2c36, dryWetBarColour = 0xff2a2c36;
        bool clipperFooterActive = true, dryWetFooterActive = true;
        bool dryWetMuted = false;
        float ceilingBarFraction = 0.0f, dryWetBarFraction = 1.0f;
        std::uint32_t ceilingBarGlow = 0x144fc3f7, dryWetBarGlow = 0x144fc3f7;
        struct Painted
        {
            std::uint32_t colour = 0, glow = 0;
        } paintedCeilingBar, paintedDryWetBar;
        float paintedCeilingFraction = -1.0f, paintedDryWetFraction = -1.0f;
        int paintedCeilingActive = -1;
    } footerBars;

    juce::TextButton undoButton, redoButton;
    juce::TextButton helpButton { "?" };
    juce::Slider analogClipCeilSlider;
    juce::Slider analogClipToneKnob, analogClipCharKnob, clipSymmetryKnob;
    juce::Label analogClipToneLabel, analogClipCharLabel, clipSymmetryLabel;
    juce::TextButton oversampleButton;
    juce::ComboBox lpfScaleBox;

    // Controls, part 2: attachments and the remaining state
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::unique_ptr<SliderAttachment> inputTrimAttachment, tubeDriveAttachment, transToleranceAttachment,
        lpfResonanceAttachment, hpfResonanceAttachment, hysteresisAttachment, dryWetAttachment, outputTrimAttachment,
        analogClipCeilAttachment, analogClipCharAttachment, analogExpansionAttachment, analogClipToneAttachment,
        hysteresisBloomAttachment, clipSymmetryAttachment;
    std::unique_ptr<ButtonAttachment> unityModeAttachment, compensateGainAttachment, invertPolarityAttachment,
        lpfBypassAttachment, hpfBypassAttachment, loudnessMatchAttachment, deltaMonitorAttachment,
        clipPostOutputAttachment;
    std::unique_ptr<ComboBoxAttachment> lpfScaleAttachment;
    std::unique_ptr<ButtonAttachment> tubeLinkAttachment, transLinkAttachment, expansionLinkAttachment,
        filterLinkAttachment, lpfLinkAttachment, clipLinkAttachment, lowShelfLinkAttachment, highShelfLinkAttachment,
        bypassLinkedAttachment, bypassAttachment, tubeBypassAttachment, transBypassAttachment,
        expansionBypassAttachment, clipBypassAttachment, hysteresisBypassAttachment, lowShelfBypassAttachment,
        highShelfBypassAttachment;

    juce::Label rmsInLabel, rmsOutLabel, inLeftDbLabel, inRightDbLabel, outLeftDbLabel, outRightDbLabel;
    RmsMeter rmsMeter;
    juce::Component peakMeterArea;
    juce::Label inPeakLabel, outPeakLabel;

    /** What the refresh timer applied last, so a tick touches a control only on a change. */
    struct TimerCache
    {
        int lastOversample = -1, lastLpfScale = -1;
        int lastMaxOsOrder = -1, lastRateClass = -1;
        bool lastHpfOn = false, lastHpfTight = false, lastClipperPos = false, lastTransPattern = false;
        int lastExpansionMsIndex = 0, lastLowShelfPreTransIndex = 0, lastHighShelfPreTransIndex = 0;
        int copyFlashTicks = 0, undoFlashTicks = 0, redoFlashTicks = 0;
        bool lastSeenSlotB = false;
        int lastSeenCopyFlash = -1;
        bool helpModeOn = false;
    } timerCache;

    juce::Label helpLabel;
    float helpOverlayAlpha = 0.0f;
    int helpHoverTicks = 0;
    std::unordered_map<juce::Slider*, juce::String> sliderHelpKeys;
    std::unordered_map<juce::Component*, juce::String> componentHelpKeys;
    juce::Component* helpHoverTarget = nullptr;
    juce::Label hoverValueLabel;
    juce::Slider* hoveredKnob = nullptr;
    std::unordered_map<juce::Slider*, juce::Label*> knobCaptions; // each knob's caption below it
    float hoverValueAlpha = 0.0f;
    juce::Font hoverValueFont;
    juce::Slider amplitudeLfoKnob;
    juce::Label amplitudeLfoLabel;
    std::unique_ptr<SliderAttachment> amplitudeLfoAttachment;
    ClipCharOverlay clipCharOverlay;
    EQResponseOverlay eqResponseOverlay;
    juce::Slider lowShelfGainKnob, highShelfGainKnob;
    juce::Label lowShelfGainLabel, highShelfGainLabel;
    std::unique_ptr<SliderAttachment> lowShelfGainAttachment, highShelfGainAttachment;
    SlideToggle lowShelfPreTransToggle, highShelfPreTransToggle;
    int knobRepaintMargin = 12;
    juce::Image helpShadowImage;
    std::array<std::atomic<float>*, rawParamCount> rawParams {};
    juce::Image backgroundCache;
    bool backgroundDirty = true;
    SlideToggle modelModeToggle;
    juce::TextButton gpuProcessingButton { "GPU" };
    std::unique_ptr<ButtonAttachment> gpuProcessingAttachment;
    bool gpuButtonShown = false;
    int gpuButtonState = -1;
    juce::TextButton hystSubLPFButton { "Sub LPF" };
    int hystSubLPFShown = -1;
    bool hystSubLPFActiveShown = true;
    juce::TextButton homeButton, settingsButton;
    juce::Label cpuLabel, cpuValueLabel;
    CpuBar cpuBar, footerGrBar;
    float lastCpuLoad = -1.0f;
    int lastProModel = 2;
    int lastHybridModel = 6;
    juce::Image noiseTile;
    EditorSizeConstrainer constrainer;
    std::unique_ptr<CaptureOnReleaseCorner> resizeCorner;
    bool settingsPanelOpen = false;
    bool suppressNextSettingsClick = false;
    OptionsPanel settingsPanel, presetPanel, lpfScalePanel;
    bool row2Shown = false;
    float row2Anim = 0.0f, row2Target = 0.0f;
    bool row2Animating = false;
    /** Ticks after the row animation in which a lost last resize is made again. */
    int row2SettleTicks = 0;
    juce::TextButton row2Button;
    /** In an LV2 host: the embedded window's size hints follow the window (none elsewhere). */
    std::unique_ptr<EmbeddedSizeHints> embeddedSizeHints;

    //==============================================================================
    /** The fifteen visible knobs in repaint-bit order (bit i of knobDirtyMask is knob i). */
    std::array<juce::Slider*, 15> knobsInBitOrder() noexcept;

    /** True once the constructor has finished (the layout then records user resizes). */
    bool constructionDone = false;

    /** The width of the last layout: the window's scale is written back only when it changes. */
    int laidOutWidth = 0;

    /** The knob being dragged with the mouse, if any: its parameter's gesture is open. */
    juce::Slider* draggingKnob = nullptr;

    /** The parameter ID a knob is bound to (empty for anything else). */
    juce::String knobParameterId (const juce::Slider& knob) const;

    //==============================================================================
    // State of the refresh tick's steps (PluginEditor_Timer.cpp and the units it calls)

    /** Full ticks so far; the slow read-outs are thinned by it. */
    int tickCount = 0;

    /** Which sections act on the sound, one bit each, as of the last full tick; all ones
        makes the next tick apply every section again. */
    std::uint32_t sectionMask = 0xffffffffu;
    /** Bypass button colours as last applied: (main on, LPF on, HPF on), and (main bypassed,
        then the seven section bypasses). */
    std::array<bool, 3> filterBypassColoursShown { false, false, false };
    std::array<bool, 8> sectionBypassColoursShown { true, true, true, true, true, true, true, true };

    // Meters and read-outs
    float clipGainReduction = 0.0f;                            // clipper reduction ratio 0..1
    float heldPeaks[4] {};                                     // in L, in R, out L, out R (linear)
    float drawnPeaks[4] { -999.0f, -999.0f, -999.0f, -999.0f }; // heldPeaks at the ladders' last repaint
    float peakWindow[2] {};                                    // highest in and out peak since the last read-out
    float inputLevelDbShown = -999.0f, outputLevelDbShown = -999.0f;
    std::uint32_t levelKnobEnabledMask = 0x7fu;

    // The two analysis panels' inputs as last computed
    overlayAnalysis::ClipperState clipAnalysis;
    overlayAnalysis::EqSettings eqShown;

    /** Notes the time from the last paint's end to now in the diagnostic log, once per paint. */
    void diagNotePostPaint();

    /** Enables or disables a control of a section (dimmed instead while "Edit While
        Bypassed" is on), marking a knob's surroundings for repaint. */
    void applySectionEnable (juce::Component& c, bool on, bool editWhileBypassed);

    /** The help box's panel and text (its shadow is drawn just before it). */
    void drawHelpBox (juce::Graphics& g);
    /** The help box's text as it draws it, and where (editor coordinates). */
    juce::TextLayout helpBoxLayout (juce::Colour colour) const;
    juce::Rectangle<float> helpBoxTextArea() const;

    //==============================================================================
    // Mouse, value edit, presets, settings menu, dialogs and the model selector
    // (PluginEditor_Mouse.cpp, _ValueEdit.cpp, _Presets.cpp, _Settings.cpp, _About.cpp,
    // _ModelSelector.cpp, _Callbacks.cpp).

    /** Starts an undo transaction of the window's own: parameter changes still on their way
        into the undo history are recorded first, in the transaction they belong to. Every
        write the window makes itself starts with this, so one Undo reverts one action. */
    void beginOwnUndoTransaction();
    /** Records the changes of the window's own action in its transaction right away. */
    void closeOwnUndoTransaction();
    /** One write of a normalised value as a complete gesture, in a transaction of its own. */
    void writeParameterAsGesture (juce::RangedAudioParameter& parameter, float normalised);
    /** One write of a model index (no gesture), in a transaction of its own. */
    void writeModelIndex (int modelIndex);
    /** Whether a model's network files were loaded ("Standard", "Professional": always). */
    bool isModelAvailable (int modelIndex) const;

    /** A footer drag still open ends its gesture (a drag is one gesture; also on closing). */
    void endFooterDrag();
    /** Closes the value-edit field of this window, if one is open, without applying it. */
    void dismissValueEditors();

    void buildPresetPanel();
    /** The action of a preset list row, by its id (1000, 1, 2..14, 1001..). */
    void presetRowChosen (int id);
    void showProductInfoDialog();
    /** While the window is open, the processor's preset prompts (save warnings, the replace
        question) are this window's own dialogs; closing it puts the native ones back. */
    void installPresetPrompts();
    void removePresetPrompts();
    /** A preset prompt as this window's dialog: a warning with OK, or the replace question
        with OK (1) and Cancel (0). */
    void showPresetPrompt (const juce::String& message, bool askReplace, std::function<void (int)> onResult);
    /** The Professional Mode warning; OK switches to the Professional family. */
    void openProfessionalWarning();
    /** The Window Size row's action. */
    void applyWindowSize (int percent);
    /** The largest Window Size row whose window fits the work area of its screen, with the
        second row shown or hidden; the largest row when the window is a host's. */
    int largestFittingPercent (bool row2) const;
    /** Moves a window of this program's own back inside its screen's work area. */
    void keepOwnWindowOnScreen();
    /** The "Secret Mode" row's action. */
    void toggleSecretMode();

    /** What the Save and Load buttons' dialogs ask for. */
    struct PresetChooserRequest
    {
        juce::String title;
        juce::File folder;
        juce::String wildcard;
        int flags = 0;
    };
    using PresetChooserLauncher =
        std::function<void (const PresetChooserRequest&, std::function<void (const juce::File& chosen)>)>;
    /** Test seam: shows the Save or Load button's file dialog and later hands over the chosen
        file (an empty File when cancelled). Empty: the platform's dialog. */
    PresetChooserLauncher launchPresetChooser;
    /** Opens a preset file dialog (through the seam when it is set). */
    void launchPresetDialog (const PresetChooserRequest& request, std::function<void (const juce::File& chosen)> done);
    /** Ends the platform file dialog this window opened, if it is still open, and answers it
        as cancelled (an empty File). The window calls this when it closes. */
    void endPresetDialog();

private:
    // The preset prompts this window put in place, and the ones it replaced (put back on close).
    std::shared_ptr<tarvo::PresetPrompts> windowPrompts, replacedPrompts;
    // The platform file dialog belongs to the window that opened it: left behind by a closed
    // window it would stay on the desktop while the host unloads the plug-in. Its answer is
    // shared with the dialog's callback; whichever comes first takes it.
    std::shared_ptr<juce::FileChooser> presetChooser;
    std::shared_ptr<std::function<void (const juce::File&)>> presetChooserAnswer;

    void setUpKnob (juce::Slider& knob, juce::Label& label, const char* name, const char* caption, bool unclipped);
    void applySwitchRecipe (juce::TextButton& button, juce::Colour off, juce::Colour offText, juce::Colour on,
                            juce::Colour onText);
    void styleLinkButton (juce::TextButton& button);
    void styleDbReadout (juce::Label& label);
    void buildHelpMaps();
    void registerMouseListening();
    void applyLpfScaleLimit();
    void setRow2ButtonText();
    void recordSessionUi();
    static void openCataloguePage();

    // Steps of the refresh tick (PluginEditor_Timer.cpp).
    void followRow2FromOutside();
    void followScaleFromOutside();
    void stepRow2Animation();
    void centreOwnedDialogs();
    void followModelToggle();
    void followOversampleButton();
    void followSlideToggles();
    void repaintMarkedKnobs();
    void applyWindowHeightFor (float designH);
    void showCpuLoad();
    void outlineOptionBoxes();
    void showClipperFooter();
    void followHelpMode();
    void applySectionState();
    void colourBypassButtons();
    void colourSubLpfButton();
    void colourGpuButton();
    void setNeedleTargets();
    void showLevelReadouts();
    void countDownFlashes();
    void keepOversamplingPrepared();
    void followLpfScaleChoices();
    void showAutoLevelText();
    void takeClipMeter();
    void analyseClipper();
    void computeFilterCurves();
    void stepHoverReadout();
    void stepHelpOverlay();
    void followLevelKnobs();
    void repaintMeters();
    /** Repaints a rectangle of the window, clipped to it; nothing when empty. */
    void repaintClipped (juce::Rectangle<int> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantrelEditor)
};
