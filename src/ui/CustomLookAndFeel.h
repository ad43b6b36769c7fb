#pragma once

#include "ui/BlurredDropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <unordered_map>

/** The window's one look-and-feel: dark rounded buttons and boxes with an accent wash, the
    rotary knobs, popup menus, and the Latin (Play) and Japanese (IPAex Gothic) typefaces
    picked per text. Every size scales with uiScale, the editor width over its design width
    of 1078 pixels. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    inline static const juce::Colour kBorderColour { 0xff4fc3f7 }; // border of the overlays
    inline static const juce::Colour kControlBg { 0xff121220 };    // track of the filled bars

    CustomLookAndFeel();
    /** Loads its typefaces from the named embedded resources (a seam for a missing font). */
    CustomLookAndFeel (const char* latinResource, const char* japaneseResource);
    ~CustomLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    juce::Font getAlertWindowTitleFont() override;
    /** The framework's alert box, with its icon drawn whole inside the dialog and left of the
        text column (the framework's own is larger than the dialog's corner and runs under the
        title). */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    /** Where drawAlertBox puts an alert's icon (empty without one). */
    static juce::Rectangle<int> alertIconArea (const juce::AlertWindow& alert);
    /** The alert's text starts this far from the dialog's left edge when it has an icon. */
    static constexpr int alertIconColumn = 80;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    /** The framework's label; the text of a combo box drawn dimmed is dimmed as a disabled one's. */
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** Takes the window's new scale; fonts and knob shadows are made anew for it. */
    void setUiScale (float newScale);
    /** Makes the six cached fonts for the current scale. */
    void rebuildCachedFonts();

    /** True when the text holds hiragana, katakana, CJK ideographs or half- and full-width
        forms. Broken UTF-8 sequences count as no Japanese. */
    static bool containsJapanese (const juce::String& text);

    /** The accent of a text button as an opaque colour, or none when it shows only its outline:
        on, it is the on colour (kAccent's RGB when that is fully transparent); off, a bright
        background colour (brightness above 0.4) always shows, a dark one only while held down,
        and then as kAccent's RGB. */
    static std::optional<juce::Colour> chooseButtonAccent (bool toggledOn, juce::Colour onColour, bool heldDown,
                                                           juce::Colour backgroundColour);
    /** The accent of a toggle button: its tick colour's RGB, kAccent's when that is transparent. */
    static juce::Colour chooseToggleAccent (juce::Colour tickColour);

    /** Knob geometry inside a rotary area: margins of 10 * scale, centred disc. */
    struct KnobGeometry
    {
        float cx = 0, cy = 0, diameter = 0, radius = 0, left = 0, top = 0;
    };
    static KnobGeometry knobGeometry (int x, int y, int width, int height, float scale);

    /** Pointer colour of a knob before the white blend: "levelColour" when set, the level
        colour of its position for "knobType" 1, else cyan. */
    static juce::Colour knobPointerColour (const juce::Slider&, float sliderPosProportional);

    float uiScale = 1.0f;
    BlurredDropShadow knobShadow { juce::Colour (0x8c000000), 4, { 0, 8 }, 0 };
    std::unordered_map<int, juce::Image> knobShadowCache; // by rounded knob diameter
    juce::Component* menuParent = nullptr;                // the editor; menus open in its window
    juce::Typeface::Ptr latinTypeface;
    juce::Typeface::Ptr japaneseTypeface;
    juce::Font latinLabelFont, japaneseLabelFont;
    juce::Font latinButtonFont, japaneseButtonFont;
    juce::Font latinComboFont, japaneseComboFont;
    bool fontsValid = false;

private:
    /** Japanese when the text holds Japanese or a character the Latin typeface cannot draw. */
    bool wantsJapanese (const juce::String& text) const;
    void ensureFonts();
    juce::Font alertFont (float designHeight, bool boldFallback) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
