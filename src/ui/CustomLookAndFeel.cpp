/*
 * Draws the plug-in's buttons, toggles, menus, combo boxes, alerts and knobs, and picks a typeface
 * for the text it shows. The draw methods share one UI scale, a set of fonts built lazily from it
 * and a cache of blurred knob shadows; setUiScale drops both caches so that the next paint
 * rebuilds them. Text goes through wantsJapanese to choose between the Latin and Japanese faces,
 * except on toggles, which have their own path. Components can adjust their look through
 * properties such as "fillColour", "fontHeight" or "levelColour".
 */
#include "ui/CustomLookAndFeel.h"

#include "ui/RmsMeter.h"
#include "ui/Typefaces.h"
#include "ui/VisuallyOff.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kCorner = 4.0f;
const juce::Colour kFallbackAccent { 0xff4fc3f7 };
const juce::Colour kBodyFill { 0xff12122a };
const juce::Colour kPlainOutline { 0xff2a2c36 };
const juce::Colour kMenuBackground { 0xff1a1d21 };
const juce::Colour kMenuLine { 0xff32373e };
const juce::Colour kMenuHighlightFill { 0x33ff9000 };
const juce::Colour kMenuHighlightOutline { 0xffff9000 };
const juce::Colour kComboArrow { 0x99ffffff };
const juce::Colour kDefaultPointer { 0xff00e5ff };

float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }

float maxChannelBrightness (juce::Colour c)
{
    // Takes the strongest channel, not perceived luminance, so pure blue counts as fully bright.
    return (float) juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f;
}

// Colours travel in component properties as their ARGB value in a (64-bit) integer.
std::optional<juce::Colour> colourProperty (const juce::Component& c, const juce::Identifier& name)
{
    // The detour through 64 bits keeps opaque colours intact, since 0xff...... exceeds a signed
    // 32-bit integer. A property that holds 0 is a transparent colour, not a missing one, so
    // callers do not use their default for it.
    if (const auto* v = c.getProperties().getVarPointer (name))
        return juce::Colour ((juce::uint32) (juce::int64) *v);
    return std::nullopt;
}

void strokeOutline (juce::Graphics& g, float w, float h, juce::Colour colour)
{
    g.setColour (colour);
    // The half-pixel inset puts the one-pixel stroke on pixel centres, which keeps it sharp and
    // inside the component.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), kCorner, 1.0f);
}

// Outline, translucent wash and a soft gloss over the top 40 %: the look of an active control.
void drawAccentedBody (juce::Graphics& g, float w, float h, juce::Colour accent)
{
    // withAlpha replaces the accent's own alpha here and below, so callers influence only the hue.
    // The body must already be filled, because the layers are translucent.
    strokeOutline (g, w, h, accent.withAlpha ((juce::uint8) 0xb2));

    g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, kCorner);

    const float glossHeight = juce::jmax (0.0f, 0.4f * h);
    if (glossHeight > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8) 0x1a), w * 0.5f, 0.0f,
                                                 juce::Colour (0x00000000), w * 0.5f, glossHeight, false));
        g.fillRoundedRectangle (0.0f, 0.0f, w, glossHeight, kCorner);
    }
}

bool isJapaneseCodePoint (juce::uint32 cp)
{
    // Kanji share their block with Chinese, so Chinese text counts too. CJK punctuation below
    // 0x3040 does not count, and depends on the coverage test in wantsJapanese.
    return (cp >= 0x3040 && cp <= 0x30ff)     // hiragana, katakana
           || (cp >= 0x4e00 && cp <= 0x9faf)  // CJK unified ideographs
           || (cp >= 0xff00 && cp <= 0xffef); // half- and full-width forms
}
} // namespace

CustomLookAndFeel::CustomLookAndFeel() : CustomLookAndFeel (typefaces::kLatinResource, typefaces::kJapaneseResource)
{
}

CustomLookAndFeel::CustomLookAndFeel (const char* latinResource, const char* japaneseResource)
{
    latinTypeface = typefaces::embedded (latinResource);
    japaneseTypeface = typefaces::embedded (japaneseResource);

    // These are defaults for the whole look and feel; a colour set on a component itself takes
    // precedence.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff181a1d));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffe2e4e9));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffff9500));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff2d3139));
    setColour (juce::Label::textColourId, juce::Colour (0xffa1a6b4));
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

//==============================================================================
void CustomLookAndFeel::setUiScale (float newScale)
{
    // Zero, negative and non-finite scales become 1, so font heights and knob sizes derived from
    // it stay usable. The shadow cache is keyed by diameter alone, which is why it has to be
    // emptied here.
    uiScale = std::isfinite (newScale) && newScale > 0.0f ? newScale : 1.0f;
    fontsValid = false;
    knobShadowCache.clear();
}

void CustomLookAndFeel::rebuildCachedFonts()
{
    const float h = 13.0f * uiScale;
    auto make = [h] (const juce::Typeface::Ptr& face) {
        // A face that is null gives way to the framework's default font at the same height, so the
        // cached fonts can be used without a check.
        return face != nullptr ? juce::Font (face).withHeight (h) : juce::Font (h);
    };
    latinLabelFont = make (latinTypeface);
    japaneseLabelFont = make (japaneseTypeface);
    // Labels, buttons and combo boxes start with identical fonts; a button's own height is applied
    // later to a copy.
    latinButtonFont = latinComboFont = latinLabelFont;
    japaneseButtonFont = japaneseComboFont = japaneseLabelFont;
    fontsValid = true;
}

void CustomLookAndFeel::ensureFonts()
{
    if (! fontsValid)
        rebuildCachedFonts();
}

// Walks the UTF-8 bytes by hand and stops at the first Japanese code point. For example, the bytes
// e3 81 82 decode to 0x3042, which lies in the hiragana range. Malformed input is skipped, not
// reported.
bool CustomLookAndFeel::containsJapanese (const juce::String& text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const size_t n = std::strlen (reinterpret_cast<const char*> (s));

    for (size_t i = 0; i < n;)
    {
        const unsigned char lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The lead byte sets how many continuation bytes follow and which values that length may
        // encode. The bounds reject overlong forms: c0 80 decodes to 0, which is below 0x80.
        int need = 0;
        juce::uint32 cp = 0, lowest = 0, highest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            need = 1, cp = lead & 0x1fu, lowest = 0x80, highest = 0x7ff;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            need = 2, cp = lead & 0x0fu, lowest = 0x800, highest = 0xffff;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            need = 3, cp = lead & 0x07u, lowest = 0x10000, highest = 0x10ffff;
        }
        else
        {
            ++i; // a stray continuation byte or an invalid lead: not Japanese
            continue;
        }

        size_t j = i + 1;
        int got = 0;
        // The check of j against n comes before the read, so a sequence cut off by the end of the
        // text stops there.
        while (got < need && j < n && (s[j] & 0xc0) == 0x80)
        {
            cp = (cp << 6) | (s[j] & 0x3fu);
            ++j;
            ++got;
        }
        // A broken sequence resumes at the first byte that does not continue it.
        i = j;
        // i has already moved past at least the lead byte, so skipping a bad sequence cannot stall
        // the loop.
        if (got < need || cp < lowest || cp > highest)
            continue;
        if (isJapaneseCodePoint (cp))
            return true;
    }
    return false;
}

bool CustomLookAndFeel::wantsJapanese (const juce::String& text) const
{
    // This test needs no typeface, so it comes first; the coverage test runs only for text without
    // Japanese characters.
    if (containsJapanese (text))
        return true;
    // No font fallback here: a symbol Play lacks would vanish, and the Japanese face has it.
    auto latin = latinTypeface != nullptr ? latinTypeface : juce::Font (13.0f).getTypefacePtr();
    // If no Latin face can be obtained at all, the text stays with the Latin font.
    return latin != nullptr && ! typefaces::covers (*latin, text);
}

juce::Font CustomLookAndFeel::getLabelFont (juce::Label& label)
{
    ensureFonts();
    return wantsJapanese (label.getText()) ? japaneseLabelFont : latinLabelFont;
}

juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    ensureFonts();
    return wantsJapanese (box.getText()) ? japaneseComboFont : latinComboFont;
}

juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    ensureFonts();
    auto font = wantsJapanese (button.getButtonText()) ? japaneseButtonFont : latinButtonFont;
    if (const auto* v = button.getProperties().getVarPointer ("fontHeight"))
    {
        // A height of zero, below zero or not finite is ignored and the scaled font stays.
        // withHeight returns a new font, so the cached one is unaffected.
        const auto height = (float) (double) *v;
        if (std::isfinite (height) && height > 0.0f)
            font = font.withHeight (height); // pixels, not scaled
    }
    return font;
}

juce::Font CustomLookAndFeel::getPopupMenuFont()
{
    ensureFonts();
    // This hook receives no item text, so it cannot choose a face. The methods that measure and
    // draw an item swap in the Japanese font themselves.
    return latinLabelFont;
}

juce::Font CustomLookAndFeel::alertFont (float designHeight, bool boldFallback) const
{
    const float h = designHeight * uiScale;
    // The bold flag matters only for the system fallback; the embedded face is used in the weight
    // it has.
    if (latinTypeface != nullptr)
        return juce::Font (latinTypeface).withHeight (h);
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), h, boldFallback ? juce::Font::bold : juce::Font::plain);
}

juce::Rectangle<int> CustomLookAndFeel::alertIconArea (const juce::AlertWindow& alert)
{
    // An empty rectangle tells drawAlertBox to draw no icon and to start the text at the left
    // edge. The icon's position and size are in pixels and do not follow the UI scale.
    if (alert.getAlertType() == juce::MessageBoxIconType::NoIcon)
        return {};
    // Beside the title and the first lines, with room to the text column's edge.
    return { 16, 24, 48, 48 };
}

void CustomLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The two-pixel stroke is centred on the component's edge, so only its inner pixel is visible.
    // The background fill is inset by one pixel and leaves that ring standing.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // The clip stays in force for the icon and the text as well, which keeps both off the outline.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int textLeft = bounds.getX();
    if (const auto iconRect = alertIconArea (alert); ! iconRect.isEmpty())
    {
        const auto r = iconRect.toFloat();
        juce::Path icon;
        char character = '!';
        // The colour and the '!' set here are the warning's; the other icon types replace both in
        // the else branch.
        juce::Colour colour (0x66ff2a00);
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
        }
        else
        {
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (r);
        }

        // The mark sits low in the triangle, where it is widest.
        const auto markArea = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon
                                  ? r.withTrimmedTop (r.getHeight() * 0.3f)
                                  : r;
        juce::GlyphArrangement mark;
        mark.addFittedText ({ markArea.getHeight() * 0.8f, juce::Font::bold },
                            juce::String::charToString ((juce::juce_wchar) (juce::uint8) character), markArea.getX(),
                            markArea.getY(), markArea.getWidth(), markArea.getHeight(), juce::Justification::centred,
                            false);
        mark.createPath (icon);
        // createPath has added the glyph's outline to the icon's shape. With even-odd filling the
        // overlap becomes a hole, so the mark appears in the background colour; non-zero winding
        // could fill it solid.
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        textLeft += alertIconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text column starts to the right of the icon, if there is one, and its height leaves out
    // the button row.
    textLayout.draw (g, juce::Rectangle<int> (textLeft, 30, bounds.getRight() - textLeft,
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}

juce::Font CustomLookAndFeel::getAlertWindowTitleFont() { return alertFont (16.0f, true); }
juce::Font CustomLookAndFeel::getAlertWindowMessageFont() { return alertFont (14.0f, false); }
juce::Font CustomLookAndFeel::getAlertWindowFont() { return alertFont (13.0f, false); }

void CustomLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth,
                                                   int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 8;
        return;
    }
    ensureFonts();
    // Must choose the same font as drawPopupMenuItem, or the measured width would not fit the text
    // drawn.
    const auto font = wantsJapanese (text) ? japaneseLabelFont : getPopupMenuFont();
    // Rounding up avoids cutting the last pixel. Of the 32 extra pixels, 20 are the insets
    // drawPopupMenuItem applies and 12 are slack. At scale 1 the row is 13 * 1.6 = 20.8, so 21
    // pixels high.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + 32;
    idealHeight = juce::roundToInt (font.getHeight() * 1.6f);
}

// The order decides the parent: the topmost modal component, then the window holding menuParent,
// and only then the parent named in the options. The options therefore cannot override the first
// two.
juce::Component* CustomLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // A menu opened from a dialog belongs on that dialog, else inside the plug-in's window.
    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        if (modal->getNumModalComponents() > 0)
            if (auto* top = modal->getModalComponent (0))
                return top;
    if (menuParent != nullptr)
        return menuParent->getTopLevelComponent();
    return options.getParentComponent();
}

//==============================================================================
std::optional<juce::Colour> CustomLookAndFeel::chooseButtonAccent (bool toggledOn, juce::Colour onColour, bool heldDown,
                                                                   juce::Colour backgroundColour)
{
    // The order of the tests is the priority: toggled on, then a bright background, then held
    // down. A fully transparent on-colour counts as unset and gives the fallback accent.
    if (toggledOn)
        return onColour.getAlpha() != 0 ? onColour.withAlpha ((juce::uint8) 0xff) : kFallbackAccent;
    // The dark body colour 0xff12122a reaches only 42 / 255, about 0.16, and gets no accent, while
    // a channel of 0x80, about 0.5, does.
    if (maxChannelBrightness (backgroundColour) > 0.4f)
        return backgroundColour.withAlpha ((juce::uint8) 0xff);
    if (heldDown)
        return kFallbackAccent;
    // No accent makes drawButtonBackground draw the plain outline.
    return std::nullopt;
}

juce::Colour CustomLookAndFeel::chooseToggleAccent (juce::Colour tickColour)
{
    return tickColour.getAlpha() != 0 ? tickColour.withAlpha ((juce::uint8) 0xff) : kFallbackAccent;
}

void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour, bool, bool isDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    // The background colour passed in is not painted directly; it only takes part in choosing the
    // accent. The fill comes from the button's property or the default.
    g.setColour (colourProperty (button, "fillColour").value_or (kBodyFill));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, kCorner);

    const auto accent = chooseButtonAccent (button.getToggleState(), button.findColour (juce::TextButton::buttonOnColourId),
                                            isDown, backgroundColour);
    if (accent.has_value())
        drawAccentedBody (g, w, h, *accent);
    else
        strokeOutline (g, w, h, colourProperty (button, "outlineColour").value_or (kPlainOutline));
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The framework's text layout; a button that is only editable because its section's
    // bypass is being edited ("visuallyDisabled") is dimmed like a disabled one.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (isVisuallyOff (button) ? 0.5f : 1.0f));

    // These insets shrink with the button. At 80 by 24 pixels with a 13 pixel font, cornerSize is
    // 12 and fontHeight 8, so each side gets 8 pixels and 64 remain for text. A side connected to
    // a neighbour gets only 5.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    // A button too narrow for its indents shows no text, and a negative width does not reach the
    // layout.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

void CustomLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    g.setColour (kBodyFill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, kCorner);

    // Holding the mouse down already shows the active look, before the state changes.
    if (button.getToggleState() || isDown)
        drawAccentedBody (g, w, h, chooseToggleAccent (button.findColour (juce::ToggleButton::tickColourId)));
    else
        strokeOutline (g, w, h, kPlainOutline);

    g.setColour (isVisuallyOff (button) ? juce::Colours::grey : button.findColour (juce::ToggleButton::textColourId));

    const auto text = button.getButtonText();
    const float fontHeight = 13.0f * uiScale;
    // Only actual Japanese characters select the Japanese font here; other text is handed to
    // typefaces::fontFor together with the context's current typeface.
    if (containsJapanese (text))
    {
        ensureFonts();
        g.setFont (japaneseLabelFont.withHeight (fontHeight));
    }
    else
    {
        g.setFont (typefaces::fontFor (g.getCurrentFont().getTypefacePtr(), text, fontHeight));
    }
    g.drawText (text, juce::Rectangle<float> (2.0f, 0.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h)),
                juce::Justification::centred, true);
}

//==============================================================================
void CustomLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    juce::Path clip;
    clip.addRoundedRectangle (0.0f, 0.0f, w, h, kCorner);
    // The clip has to come before fillAll, which would otherwise paint the corners outside the
    // rounded outline.
    g.reduceClipRegion (clip);
    g.fillAll (kMenuBackground);
    g.setColour (kMenuLine);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), kCorner, 1.0f);
}

void CustomLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool, bool, const juce::String& text,
                                           const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    // Separators return before any font is needed; their line sits at half the row's height and
    // spans the full width.
    if (isSeparator)
    {
        g.setColour (kMenuLine);
        g.drawHorizontalLine (area.getY() + area.getHeight() / 2, (float) area.getX(), (float) area.getRight());
        return;
    }

    // The highlight goes below the text and does not depend on isActive, so a disabled item can be
    // highlighted while its text stays grey.
    if (isHighlighted)
    {
        g.setColour (kMenuHighlightFill);
        g.fillRect (area);
        g.setColour (kMenuHighlightOutline);
        g.drawRect (area, 1);
    }

    ensureFonts();
    g.setColour (isActive ? juce::Colours::white : juce::Colours::grey);
    g.setFont (wantsJapanese (text) ? japaneseLabelFont : getPopupMenuFont());
    // Ten pixels are kept free on each side, and text that is still too long is shortened with an
    // ellipsis.
    g.drawText (text, area.getX() + 10, area.getY(), juce::jmax (0, area.getWidth() - 20), juce::jmax (0, area.getHeight()),
                juce::Justification::centredLeft, true);
}

void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;
    // The one-pixel inset leaves room for the outline, whose stroke reaches half a pixel beyond
    // the body.
    const juce::Rectangle<float> body (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (body, kCorner);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (body, kCorner, 1.0f);

    juce::Path arrow;
    // The arrow is 8 pixels wide and 5 high and hangs from the right edge, so a wider box moves it
    // without stretching it.
    arrow.startNewSubPath (w - 20.0f, h * 0.5f - 2.0f);
    arrow.lineTo (w - 16.0f, h * 0.5f + 3.0f);
    arrow.lineTo (w - 12.0f, h * 0.5f - 2.0f);
    g.setColour (kComboArrow.withMultipliedAlpha (isVisuallyOff (box) ? 0.5f : 1.0f));
    g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void CustomLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    const auto placeholder = box.getTextWhenNothingSelected();
    auto font = getComboBoxFont (box);
    // The box's own (empty) text picks the font; a placeholder the Latin face cannot draw
    // would vanish without a fallback font, so that one gets the Japanese face.
    if (wantsJapanese (placeholder))
        font = japaneseComboFont;

    g.setColour (box.findColour (juce::ComboBox::textColourId));
    g.setFont (font);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // Only whole lines that fit are allowed: an area 40 pixels high with a 13 pixel font takes 3.
    // The minimum of 1 keeps a placeholder in a very low box.
    const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    g.drawFittedText (placeholder, area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

void CustomLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A box only editable because its section's bypass is being edited ("visuallyDisabled")
    // shows its text at the half alpha the framework gives a disabled label.
    const auto* box = dynamic_cast<const juce::ComboBox*> (label.getParentComponent());
    // A disabled label goes to the base class directly, because the framework already halves its
    // alpha and a second halving would leave a quarter. Labels outside a combo box also take this
    // path.
    if (box == nullptr || ! label.isEnabled() || ! isVisuallyOff (*box))
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }
    // The layer fades everything the base class draws as one picture, so no colour has to be
    // changed on the label. Begin and end must stay paired around the call.
    g.beginTransparencyLayer (0.5f);
    LookAndFeel_V4::drawLabel (g, label);
    g.endTransparencyLayer();
}

//==============================================================================
CustomLookAndFeel::KnobGeometry CustomLookAndFeel::knobGeometry (int x, int y, int width, int height, float s)
{
    KnobGeometry k;
    // The knob is the largest circle centred in the area left by the margin. An area of 100 by 80
    // at scale 1 leaves 80 by 60, so the diameter is 60, the centre (50, 40) and the top-left
    // corner (20, 10). An area smaller than the margins gives diameter 0.
    const float margin = 10.0f * s;
    const float w = juce::jmax (0.0f, (float) width - 2.0f * margin);
    const float h = juce::jmax (0.0f, (float) height - 2.0f * margin);
    k.cx = (float) x + margin + w * 0.5f;
    k.cy = (float) y + margin + h * 0.5f;
    k.diameter = juce::jmin (w, h);
    k.radius = k.diameter * 0.5f;
    k.left = k.cx - k.radius;
    k.top = k.cy - k.radius;
    return k;
}

juce::Colour CustomLookAndFeel::knobPointerColour (const juce::Slider& slider, float pos)
{
    // A "levelColour" property wins over the knob type, so a caller can colour the pointer
    // independently of its position.
    if (auto level = colourProperty (slider, "levelColour"))
        return *level;
    // Type 1 follows the meter colours with the knob's position: 0 reads as -36 dB, 0.5 as -18 dB
    // and 1 as 0 dB.
    if ((int) slider.getProperties().getWithDefault ("knobType", 0) == 1)
        return RmsMeter::getColourForDB (juce::jlimit (0.0f, 1.0f, finiteOr (pos, 0.0f)) * 36.0f - 36.0f);
    return kDefaultPointer;
}

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const float s = uiScale;
    // A broken position or angle must not reach the rasteriser; it reads as the start.
    pos = finiteOr (pos, 0.0f);
    // The start angle must be repaired first, since it is the fallback for the end angle.
    startAngle = finiteOr (startAngle, 0.0f);
    endAngle = finiteOr (endAngle, startAngle);

    const auto pointerColour = knobPointerColour (slider, pos);
    const auto k = knobGeometry (x, y, width, height, s);

    // The blur is the expensive part: one image per diameter until the scale changes.
    const int key = juce::roundToInt (k.diameter);
    auto cached = knobShadowCache.find (key);
    if (cached == knobShadowCache.end())
    {
        // A border of 12 pixels on every side gives the shadow room to spread; whatever reaches
        // further is cut off at the image's edge. The disc's offset and the -12 in the draw call
        // below must match this border.
        juce::Image shadow (juce::Image::ARGB, key + 24, key + 24, true);
        {
            juce::Graphics sg (shadow);
            juce::Path disc;
            disc.addEllipse (12.0f, 12.0f, (float) key, (float) key);
            knobShadow.render (sg, disc);
        }
        // Sharing the iterator lets the draw call below serve both a fresh and a cached image.
        cached = knobShadowCache.emplace (key, shadow).first;
    }
    g.drawImageAt (cached->second, juce::roundToInt (k.left) - 12, juce::roundToInt (k.top) - 12);

    if (k.diameter <= 0.0f)
        return;

    const bool off = isVisuallyOff (slider);
    const float d = k.diameter, r = k.radius;

    // The body is lit from above: the gradient runs from a lighter top to a darker bottom, with a
    // duller pair of colours when the knob counts as off.
    g.setGradientFill (juce::ColourGradient (juce::Colour (off ? 0xff313540 : 0xff4a5060), k.cx, k.top,
                                             juce::Colour (off ? 0xff0d0f11 : 0xff181b20), k.cx, k.cy + r, false));
    g.fillEllipse (k.left, k.top, d, d);

    g.setColour (juce::Colour (0xff2a2e36));
    g.drawEllipse (k.left, k.top, d, d, 1.2f * s);

    // A ring of stroke width s set in by s / 2 just touches the knob's edge from inside; the jmax
    // keeps its diameter from going negative on a tiny knob.
    const float inset = juce::jmax (0.0f, d - s);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x2effffff), k.cx, k.top, juce::Colour (0x00ffffff), k.cx, k.cy, false));
    g.drawEllipse (k.left + s * 0.5f, k.top + s * 0.5f, inset, inset, s);

    // The shading starts slightly above the centre and darkens towards the bottom, so it overlaps
    // the end of the highlight that fades out at the centre.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), k.cx, k.cy - 0.1f * d, juce::Colour (0x40000000),
                                             k.cx, k.cy + r, false));
    g.drawEllipse (k.left + s * 0.5f, k.top + s * 0.5f, inset, inset, 1.5f * s);

    const float angle = startAngle + pos * (endAngle - startAngle);
    juce::Path pointer;
    // The pointer is built around the origin pointing straight up, so angle 0 means twelve
    // o'clock. With a diameter of 60 at scale 1 it runs from 26 to 5 pixels above the centre.
    pointer.addRoundedRectangle (-1.75f * s, -r + 4.0f * s, 3.5f * s, 0.35f * d, 1.5f * s);
    // The rotation has to come before the move, or the pointer would swing around the component's
    // origin instead of the knob's centre.
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (k.cx, k.cy));
    // The pointer is mostly white and keeps only 15 percent of the chosen colour as a tint; when
    // off, that colour is ignored.
    g.setColour (off ? juce::Colours::darkgrey.withAlpha ((juce::uint8) 0x99)
                     : pointerColour.interpolatedWith (juce::Colours::white, 0.85f));
    g.fillPath (pointer);
}
