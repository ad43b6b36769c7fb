// Scenes of the look-and-feel and the theme's widgets, each laid out at the window scales the
// way the editor lays them out (design units times the scale), side by side.

#include "Scenes.h"

#include "ui/CustomLookAndFeel.h"
#include "ui/OptionsPanel.h"
#include "ui/RmsMeter.h"
#include "ui/SlideToggle.h"
#include "ui/ThemePalette.h"
#include "ui/Typefaces.h"

#include <memory>
#include <vector>

namespace
{
// Widened because component properties hold signed numbers: 0xff4fc3f7 is 4283417591, more than a
// 32-bit int can hold.
juce::int64 argb (juce::Colour c) { return (juce::int64) c.getARGB(); }

// A panel of widgets drawn through one look-and-feel at one scale.
class Board : public juce::Component
{
public:
    // The scale goes into the look-and-feel before any child exists, and the size is in whole
    // pixels: a 520 x 290 board at 1.5 becomes 780 x 435.
    Board (float scale, int designWidth, int designHeight) : s (scale)
    {
        lnf.setUiScale (scale);
        setLookAndFeel (&lnf);
        setSize (px (designWidth), px (designHeight));
    }

    // Members are destroyed before the Component base, so without this the base would still point
    // to lnf after it is gone. Children draw with the board's look-and-feel by inheritance; one
    // that was given its own is cleared as well.
    ~Board() override
    {
        for (auto* c : getChildren())
            c->setLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }

    // Turns design units into whole pixels. Position and size are rounded separately, so at a
    // fractional scale the gap between two neighbours can differ by a pixel.
    int px (float design) const { return juce::roundToInt (design * s); }

    // Places a widget by design units and takes ownership of it. The reference keeps the widget's
    // own type, so a builder can go on setting it up, and it stays valid as long as the board
    // lives.
    template <typename T>
    T& add (std::unique_ptr<T> c, float x, float y, float w, float h)
    {
        // Taken before the move below, which leaves c empty.
        auto& ref = *c;
        c->setBounds (px (x), px (y), px (w), px (h));
        // The component tree does not own the child; the pointer kept in owned is what holds it
        // alive.
        addAndMakeVisible (*c);
        owned.push_back (std::move (c));
        return ref;
    }

    juce::Label& caption (const juce::String& text, float x, float y, float w, float h = 16.0f)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), text);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, theme::kText);
        // The default border would take room from a caption that is just 16 units high.
        label->setBorderSize ({ 0, 0, 0, 0 });
        return add (std::move (label), x, y, w, h);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff181a1d)); }

    // Public because builders need it for values that do not pass through px(), such as font
    // heights and scroll offsets in pixels.
    const float s;
    CustomLookAndFeel lnf;

private:
    // Declared after lnf, so the children are destroyed first, while the look-and-feel they draw
    // with still exists.
    std::vector<std::unique_ptr<juce::Component>> owned;
};

// Makes a new board for each scale, so nothing a builder changes carries over to the next. The
// scale is applied in the layout and the picture is taken at 1.0, which shows the widgets drawn at
// their real pixel size instead of an enlarged image. Of the options just the scales are used.
juce::Image renderAtScales (const snapshot::SceneOptions& options, const std::function<void (Board&)>& build, int designWidth,
                            int designHeight)
{
    std::vector<std::pair<juce::String, juce::Image>> pictures;
    for (float scale : options.scales)
    {
        Board board (scale, designWidth, designHeight);
        build (board);
        pictures.emplace_back (juce::String (juce::roundToInt (scale * 100.0f)) + " %", snapshot::renderComponent (board, 1.0f));
    }
    return snapshot::sideBySide (pictures);
}

//==============================================================================
std::unique_ptr<juce::Slider> makeKnob (float position)
{
    auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob->setRange (0.0, 1.0);
    // The range is 0 to 1 without skew, so the position is also the fraction of the knob's travel.
    knob->setValue (position, juce::dontSendNotification);
    // The knob is no longer clipped to its own bounds when painted, so whatever it draws past its
    // edge stays visible.
    knob->setPaintingIsUnclipped (true);
    return knob;
}

void buildKnobs (Board& b)
{
    struct Spec
    {
        const char* caption;
        float position;
        int type;             // "knobType", -1 for none
        float levelDb;        // "levelColour" from this level when finite
        bool visuallyOff;
        bool disabled;
    };
    // Marks a knob without a level. It cannot be compared with ==, since NaN equals nothing, hence
    // the isfinite test below.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Spec specs[] = {
        { "plain 0.3", 0.3f, -1, nan, false, false },    { "type 1 at 0", 0.0f, 1, nan, false, false },
        { "type 1 at 0.5", 0.5f, 1, nan, false, false }, { "type 1 at 0.8", 0.8f, 1, nan, false, false },
        { "type 1 at 1", 1.0f, 1, nan, false, false },   { "level -40", 0.5f, 2, -40.0f, false, false },
        { "level -12", 0.5f, 2, -12.0f, false, false },  { "level -6", 0.5f, 2, -6.0f, false, false },
        { "level 0", 0.5f, 2, 0.0f, false, false },      { "visually off", 0.7f, 1, nan, true, false },
        { "disabled", 0.7f, -1, nan, false, true },      { "kind 0 at 1", 1.0f, 0, nan, false, false },
    };

    // Six cells of 84 units from x = 8 end at 512, inside the 520 unit board. Two rows of 110 end
    // at 228, where the small knobs start, so a thirteenth entry would land on them.
    constexpr float cell = 84.0f;
    int i = 0;
    for (const auto& spec : specs)
    {
        // Index 7 is column 1 of row 1: x = 8 + 84 = 92 and y = 8 + 110 = 118.
        const float x = 8.0f + (float) (i % 6) * cell, y = 8.0f + (float) (i / 6) * 110.0f;
        auto& knob = b.add (makeKnob (spec.position), x, y, cell - 4.0f, 80.0f);
        // Properties are set just where the case asks for them, so the other knobs are drawn as
        // ones that lack the property, which is a case of its own.
        if (spec.type >= 0)
            knob.getProperties().set ("knobType", spec.type);
        // The colour is worked out here from the level, by the meter's own function, and stored as
        // a number; the knob does not receive the level itself.
        if (std::isfinite (spec.levelDb))
            knob.getProperties().set ("levelColour", argb (RmsMeter::getColourForDB (spec.levelDb)));
        if (spec.visuallyOff)
            knob.getProperties().set ("visuallyDisabled", true);
        if (spec.disabled)
            knob.setEnabled (false);
        b.caption (spec.caption, x, y + 82.0f, cell - 4.0f);
        ++i;
    }
    // Small knobs share one cached shadow per diameter.
    for (int k = 0; k < 4; ++k)
        b.add (makeKnob ((float) k / 3.0f), 8.0f + (float) k * 46.0f, 228.0f, 44.0f, 44.0f);
    // The knobs above start at 228 and are 44 high, so the caption sits directly below them. Their
    // positions are 0, 1/3, 2/3 and 1.
    b.caption ("small knobs", 8.0f, 272.0f, 180.0f);
}

//==============================================================================
class HeldTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    // Ignores the real button state and paints as pressed, since no mouse holds the button during
    // a snapshot. The hover flag is passed on as it comes.
    void paintButton (juce::Graphics& g, bool over, bool) override { juce::TextButton::paintButton (g, over, true); }
};

class HeldToggleButton : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;
    // The same for a toggle button. Just the painting changes: the toggle state stays as it was
    // set, so a held button can still be off.
    void paintButton (juce::Graphics& g, bool over, bool) override { juce::ToggleButton::paintButton (g, over, true); }
};

std::unique_ptr<juce::TextButton> textButton (const juce::String& text, juce::Colour off, juce::Colour on, bool state,
                                              bool held = false)
{
    // Both branches end up as a pointer to the base class. The held variant still paints its own
    // way, because paintButton() is virtual.
    std::unique_ptr<juce::TextButton> b = held ? std::make_unique<HeldTextButton> (text) : std::make_unique<juce::TextButton> (text);
    b->setClickingTogglesState (true);
    // The state is set without telling listeners, as it is part of the picture and not a click.
    b->setToggleState (state, juce::dontSendNotification);
    b->setColour (juce::TextButton::buttonColourId, off);
    b->setColour (juce::TextButton::buttonOnColourId, on);
    // The text colour follows the toggle state: an off button uses the theme's text colour and an
    // on button white. Callers that want white text on an off button override the off colour
    // afterwards.
    b->setColour (juce::TextButton::textColourOffId, theme::kText);
    b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    return b;
}

void buildButtons (Board& b)
{
    // Built with fromUTF8 because the plain constructor of juce::String expects ASCII, and these
    // bytes are above 127.
    const auto japanese = juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"); // 日本語
    const auto up = juce::String::fromUTF8 ("\xe2\x96\xb2");                            // ▲
    // The step of 104 leaves 8 units between columns, and the sixth button ends at 8 + 5 * 104 +
    // 96 = 624 of 630. A button, the gap and its caption take 26 + 2 + 16 = 44 units; rows are 54
    // apart.
    constexpr float w = 96.0f, h = 26.0f, col = 104.0f;

    // Row 1: text buttons in their states.
    float x = 8.0f, y = 8.0f;
    b.add (textButton ("Off", theme::kUnsel, theme::kAccent, false), x, y, w, h);
    b.caption ("off, dark", x, y + h + 2.0f, w);
    x += col;
    b.add (textButton ("Pressed", theme::kUnsel, theme::kAccent, false, true), x, y, w, h);
    b.caption ("held down", x, y + h + 2.0f, w);
    x += col;
    b.add (textButton ("On", theme::kUnsel, theme::kAccent, true), x, y, w, h);
    b.caption ("on, accent", x, y + h + 2.0f, w);
    x += col;
    b.add (textButton ("Bypass", theme::kUnsel, theme::kClipOn, true), x, y, w, h);
    b.caption ("on, kClipOn", x, y + h + 2.0f, w);
    x += col;
    // With a fully transparent "on" colour the button has no fill of its own to show, which tests
    // how the look-and-feel treats that state.
    b.add (textButton ("On", theme::kUnsel, juce::Colours::transparentBlack, true), x, y, w, h);
    b.caption ("on, clear colour", x, y + h + 2.0f, w);
    x += col;
    auto& twoX = b.add (textButton ("2x", juce::Colour (0xffffd740), theme::kAccent, false), x, y, w, h);
    // The button is off, so it is the "off" text colour that has to change for white text.
    twoX.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    b.caption ("off, bright", x, y + h + 2.0f, w);

    // Row 2: properties and texts.
    x = 8.0f, y = 62.0f;
    auto& link = b.add (textButton ("Link", theme::kUnsel, theme::kAccent, false), x, y, w, h);
    // The top byte is the alpha: 0x59 is 89 of 255, about 35 % opaque. The cast stores the same
    // number type as argb() does.
    link.getProperties().set ("outlineColour", (juce::int64) 0x594fc3f7);
    b.caption ("outline prop", x, y + h + 2.0f, w);
    x += col;
    auto& control = b.add (textButton ("Control", theme::kUnsel, theme::kAccent, false), x, y, w, h);
    control.getProperties().set ("fillColour", argb (theme::kControl));
    control.getProperties().set ("outlineColour", (juce::int64) 0x594fc3f7);
    b.caption ("fill + outline", x, y + h + 2.0f, w);
    x += col;
    auto& small = b.add (textButton ("Sub LPF", theme::kAccent, theme::kAccent, false), x, y, w, h);
    // This height is in pixels and does not pass through px(), so it is scaled here: 11 becomes
    // 16.5 at a scale of 1.5.
    small.getProperties().set ("fontHeight", 11.0 * b.s);
    small.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    b.caption ("fontHeight 11", x, y + h + 2.0f, w);
    x += col;
    b.add (textButton (japanese, theme::kUnsel, theme::kAccent, false), x, y, w, h);
    b.caption ("Japanese", x, y + h + 2.0f, w);
    x += col;
    // Two buttons share one column: 40 units, a gap of 6 and 50 units add up to the usual 96, so a
    // single caption fits below both.
    b.add (textButton (up, theme::kUnsel, theme::kAccent, false), x, y, 40.0f, h);
    b.add (textButton (juce::String::fromUTF8 ("A \xe2\x86\x92 B"), theme::kUnsel, theme::kAccent, false), x + 46.0f, y, 50.0f, h);
    b.caption ("symbols", x, y + h + 2.0f, w);

    // Row 3: toggle buttons.
    x = 8.0f, y = 116.0f;
    // Adds a toggle at the current x and moves x on to the next column. That is why the captions
    // that follow are placed at x - col. The returned reference lets a case set further properties
    // after the toggle was added, since painting comes later.
    auto toggle = [&] (const juce::String& text, bool on, juce::Colour tick, bool held = false) -> juce::ToggleButton& {
        std::unique_ptr<juce::ToggleButton> t = held ? std::make_unique<HeldToggleButton> (text) : std::make_unique<juce::ToggleButton> (text);
        t->setToggleState (on, juce::dontSendNotification);
        t->setColour (juce::ToggleButton::tickColourId, tick);
        t->setColour (juce::ToggleButton::textColourId, theme::kText);
        auto& ref = b.add (std::move (t), x, y, w, h);
        x += col;
        return ref;
    };
    toggle ("Toggle off", false, theme::kAccent);
    b.caption ("toggle off", x - col, y + h + 2.0f, w);
    toggle ("Held", false, theme::kAccent, true);
    b.caption ("toggle held", x - col, y + h + 2.0f, w);
    toggle ("Toggle on", true, theme::kAccent);
    b.caption ("toggle on", x - col, y + h + 2.0f, w);
    toggle ("Red tick", true, theme::kClipOn);
    b.caption ("tick kClipOn", x - col, y + h + 2.0f, w);
    // The property affects drawing, while the component itself stays enabled; the next toggle is
    // really disabled, so the two can be compared.
    toggle ("Vis. off", true, theme::kAccent).getProperties().set ("visuallyDisabled", true);
    b.caption ("visually off", x - col, y + h + 2.0f, w);
    toggle ("Disabled", false, theme::kAccent).setEnabled (false);
    b.caption ("disabled", x - col, y + h + 2.0f, w);

    // Row 4: combo boxes.
    x = 8.0f, y = 170.0f;
    // Moves x on like the toggle helper, here by 158: a box of 150 and a gap of 8. The captions
    // step back by the same amount.
    auto combo = [&] (int selected, const juce::String& placeholder) -> juce::ComboBox& {
        auto box = std::make_unique<juce::ComboBox>();
        // Item IDs start at 1 because 0 means that nothing is selected; selecting 2 therefore
        // shows "37.95kHz".
        box->addItemList ({ "18.97kHz", "37.95kHz", "75.90kHz" }, 1);
        box->setColour (juce::ComboBox::backgroundColourId, theme::kPanel);
        box->setColour (juce::ComboBox::outlineColourId, theme::kDivider);
        box->setColour (juce::ComboBox::textColourId, theme::kText);
        // Shown just while no item is selected, so it has no visible effect on the first box.
        box->setTextWhenNothingSelected (placeholder);
        if (selected > 0)
            box->setSelectedId (selected, juce::dontSendNotification);
        auto& ref = b.add (std::move (box), x, y, 150.0f, h);
        x += 158.0f;
        return ref;
    };
    combo (2, {});
    b.caption ("combo, selected", x - 158.0f, y + h + 2.0f, 150.0f);
    combo (0, "Preset...");
    b.caption ("nothing selected", x - 158.0f, y + h + 2.0f, 150.0f);
    combo (0, japanese);
    b.caption ("Japanese placeholder", x - 158.0f, y + h + 2.0f, 150.0f);
}

//==============================================================================
// The framework's popup menu needs a window; this draws the same items through the same calls.
class MenuPicture : public juce::Component
{
public:
    // The order of the fields matters, because the entries are written as plain brace lists: text,
    // separator, active, highlighted, ticked. Left-out fields make a normal active item.
    struct Entry
    {
        juce::String text;
        bool separator = false, active = true, highlighted = false, ticked = false;
    };

    // Sizes itself from the look-and-feel's ideal item sizes: the widest item, plus 2 pixels on
    // each side, and the sum of the heights, plus 4 above and 4 below. The look-and-feel is held
    // by reference and must outlive the picture.
    MenuPicture (CustomLookAndFeel& l, std::vector<Entry> e) : lnf (l), entries (std::move (e))
    {
        int w = 0, h = 4;
        for (const auto& entry : entries)
        {
            int iw = 0, ih = 0;
            lnf.getIdealPopupMenuItemSize (entry.text, entry.separator, 0, iw, ih);
            w = juce::jmax (w, iw);
            h += ih;
        }
        setSize (w + 4, h + 4);
    }

    void paint (juce::Graphics& g) override
    {
        lnf.drawPopupMenuBackground (g, getWidth(), getHeight());
        // Starts at the same 4 pixels the constructor counted. The heights are asked for again
        // with the same arguments, so the rows fill exactly the height that was reserved.
        int y = 4;
        for (const auto& entry : entries)
        {
            int iw = 0, ih = 0;
            lnf.getIdealPopupMenuItemSize (entry.text, entry.separator, 0, iw, ih);
            // Each row gets the full inner width, not its own ideal width, so the highlight
            // reaches across the menu.
            lnf.drawPopupMenuItem (g, { 2, y, getWidth() - 4, ih }, entry.separator, entry.active, entry.highlighted,
                                   entry.ticked, false, entry.text, {}, nullptr, nullptr);
            y += ih;
        }
    }

private:
    CustomLookAndFeel& lnf;
    std::vector<Entry> entries;
};

void buildMenu (Board& b)
{
    // The second item is highlighted, the third ticked, the fourth a separator without text and
    // the last inactive.
    auto menu = std::make_unique<MenuPicture> (b.lnf, std::vector<MenuPicture::Entry> {
                                                          { "18.97kHz" },
                                                          { "37.95kHz", false, true, true },
                                                          { "75.90kHz (ticked)", false, true, false, true },
                                                          { {}, true },
                                                          { "Inactive item", false, false },
                                                      });
    // Read before the menu is moved into the board, which leaves the pointer empty.
    const auto size = menu->getBounds();
    // The menu's size is already in pixels, and add() multiplies by the scale. Dividing first
    // cancels that: at 1.5 a width of 180 is passed as 120 and comes out as 180 again.
    b.add (std::move (menu), 8.0f, 8.0f, (float) size.getWidth() / b.s, (float) size.getHeight() / b.s);
}

//==============================================================================
void buildSlideToggles (Board& b)
{
    auto latin = typefaces::embedded (typefaces::kLatinResource);
    constexpr float h = 24.0f;
    float y = 8.0f, w = 150.0f;
    // Reads y and w by reference, so changing them further down moves and widens the toggles added
    // after that.
    auto toggle = [&] (const char* caption, float x) -> SlideToggle& {
        auto t = std::make_unique<SlideToggle>();
        t->setTypeface (latin);
        // The font size is set in pixels, so the scale is applied here: 12 becomes 18 at 1.5.
        t->setFontSize (12.0f * b.s);
        auto& ref = b.add (std::move (t), x, y, w, h);
        b.caption (caption, x, y + h + 2.0f, w);
        return ref;
    };

    auto& lr = toggle ("2 positions, at 0", 8.0f);
    lr.setLabels ("L/R", "M/S");
    auto& ms = toggle ("2 positions, at 1", 166.0f);
    ms.setLabels ("L/R", "M/S");
    // The chosen index and the drawn position are separate fields. They are set to the same place
    // for a toggle at rest; the next one has index 1 and position 0.5, a slide caught half way.
    ms.selectedIndex = 1;
    ms.animPos = 1.0f;
    auto& mid = toggle ("moving, at 0.5", 324.0f);
    mid.setLabels ("Pre HPF", "Post HPF");
    mid.selectedIndex = 1;
    mid.animPos = 0.5f;

    y = 62.0f;
    w = 240.0f;
    const juce::Colour family[] = { juce::Colour (0xff4fc3f7), juce::Colour (0xff1976d2), juce::Colour (0xffff8800) };
    // A toggle of three positions with a colour for each, at rest on the given index. It builds on
    // the helper above, so it also takes the current y and w; three toggles of 240 with gaps of 8
    // end at 744 of 752.
    auto model = [&] (const char* caption, float x, int index) -> SlideToggle& {
        auto& t = toggle (caption, x);
        t.setLabels ("Standard", "Hybrid-", "Professional");
        for (int i = 0; i < 3; ++i)
            t.positionColours[i] = family[i];
        t.textColour = theme::kText;
        t.selectedIndex = index;
        // The position counts in indices, so the last of the three places is 2, not 1.
        t.animPos = (float) index;
        return t;
    };
    model ("3 positions, at 0", 8.0f, 0);
    model ("3 positions, at 2", 256.0f, 2);
    auto& between = model ("moving, at 1.4", 504.0f, 2);
    // Replaces the resting position that model() set: 1.4 lies 40 % of the way from position 1 to
    // position 2.
    between.animPos = 1.4f;

    y = 116.0f;
    // The disabled position is not the selected one, so the picture shows both kinds next to each
    // other.
    model ("position 2 disabled", 8.0f, 1).positionEnabled[2] = false;
    model ("visually off", 256.0f, 1).getProperties().set ("visuallyDisabled", true);
    model ("disabled", 504.0f, 1).setEnabled (false);
}

//==============================================================================
void buildOptionsPanels (Board& b)
{
    using Item = OptionsPanel::Item;
    auto latin = typefaces::embedded (typefaces::kLatinResource);

    // The settings menu: sections open to the left.
    auto& settings = b.add (std::make_unique<OptionsPanel>(), 0, 0, 0, 0);
    settings.typeface = latin;
    // Set before showAt(), as are the typeface and the rows, so that the panel is laid out with
    // them.
    settings.scale = b.s;
    settings.subPanelOnRight = 0;
    settings.items.push_back (Item::make ("Update Available: v1.8.0", Item::Action));
    settings.addSeparator ({});
    settings.items.push_back (Item::make ("About", Item::Action));
    settings.addSeparator ({});
    // The rows that follow belong to this section through the key "windowSize"; the key has to
    // match, not just the order of the calls.
    settings.addSection ("Window Size", "windowSize");
    for (int pct : { 75, 100, 125, 150 })
        settings.items.push_back (Item::make (juce::String (pct) + " %", Item::Radio, pct == 100, 300, "windowSize"));
    settings.addSection ("Reference Level", "refLevel");
    settings.items.push_back (Item::make ("-18 dBFS = +4 dBu", Item::Radio, true, 100, "refLevel"));
    settings.addSeparator ({});
    settings.items.push_back (Item::make ("Secret Mode", Item::Toggle, true, 0));
    settings.items.push_back (Item::make ("Edit While Bypassed", Item::Toggle));
    // The final false disables the row. The toggle is off and the radio row after it is on, so the
    // disabled look is shown for both states.
    settings.items.push_back (Item::make ("Disabled toggle", Item::Toggle, false, 0, {}, false));
    settings.items.push_back (Item::make ("Disabled radio (on)", Item::Radio, true, 7, {}, false));
    settings.items.push_back (Item::make ("A very long row label that does not fit", Item::Action));
    settings.items.push_back (Item::make ("Manual", Item::Action));
    // Position and available height are in pixels, hence px(); the height given here is that of
    // the whole board.
    settings.showAt (b.px (470), b.px (8), b.getHeight());
    // Counted from 0 with separators included: update 0, separator 1, About 2, separator 3. A row
    // added above the section shifts this number and the one in the next call.
    settings.hoverIndex = 4; // "Window Size", hovered with its sub-panel open
    settings.showSubPanelForSection (4);
    // The sub-panel has to be opened by the call above before it can be used here; index 1 is its
    // second row.
    settings.subPanel->hoverIndex = 1;

    // A preset list taller than its room, scrolled into the middle: both fades and arrows.
    auto& presets = b.add (std::make_unique<OptionsPanel>(), 0, 0, 0, 0);
    presets.typeface = latin;
    presets.scale = b.s;
    presets.width = 170.0f;
    presets.items.push_back (Item::make ("User Default", Item::Radio, false, 1));
    presets.items.push_back (Item::make ("Factory Default", Item::Radio, true, 1));
    presets.addSection ("Factory", "factory");
    for (auto name : { "Gentle Warmth", "Saturated", "Subtle Tube" })
        presets.items.push_back (Item::make (name, Item::Radio, false, 1, "factory"));
    presets.items.push_back (Item::make (juce::String::fromUTF8 ("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab (vocal)"), Item::Radio, false, 1));
    presets.items.push_back (Item::make (juce::String::fromUTF8 ("Drums \xe2\x86\x92 Bus"), Item::Radio, false, 1));
    for (int i = 1; i <= 8; ++i)
        presets.items.push_back (Item::make ("User preset " + juce::String (i), Item::Radio, false, 1));
    // A limit of 250 units is less than the rows need, which is what makes the panel scroll.
    presets.showAt (b.px (670), b.px (8), b.px (250));
    // In pixels, so scaled by hand: 60 units are 90 pixels at 1.5. The list thus stands at the
    // same rows at every scale.
    presets.scrollOffset = 60.0f * b.s;

    // The same list at the start and at the end of its range: one fade each.
    auto& top = b.add (std::make_unique<OptionsPanel>(), 0, 0, 0, 0);
    top.typeface = latin;
    top.scale = b.s;
    top.width = 120.0f;
    for (int i = 1; i <= 12; ++i)
        top.items.push_back (Item::make ("Row " + juce::String (i), Item::Action));
    // No offset is set, so this panel shows the start of its range.
    top.showAt (b.px (800), b.px (8), b.px (150));
    auto& end = b.add (std::make_unique<OptionsPanel>(), 0, 0, 0, 0);
    end.typeface = latin;
    end.scale = b.s;
    end.width = 120.0f;
    // Copied so that both panels have the same content and differ just in how far they are
    // scrolled.
    end.items = top.items;
    end.showAt (b.px (930), b.px (8), b.px (150));
    // The largest offset is the content height minus the visible height: 360 pixels of rows in a
    // 150 pixel panel give 210. It comes after showAt(), since it reads the height that the panel
    // was given there.
    end.scrollOffset = end.contentHeight - (float) end.getHeight();
}

// The board size must cover the coordinates used in the builder, as anything beyond it is cut off:
// the last caption of the knobs ends at 272 + 16 = 288 of 290. The generic lambda just adds the
// builder and this size to the options.
const snapshot::SceneRegistration knobsScene ("theme-knobs", "rotary knobs: types, levels, visually off, small sizes",
                                              [] (const auto& o) { return renderAtScales (o, buildKnobs, 520, 290); });
// Buttons and captions are placed by hand as well: the row of combo boxes starts at 170 and its
// captions end at 214 of 220.
const snapshot::SceneRegistration buttonsScene ("theme-buttons", "text and toggle buttons, properties, combo boxes",
                                                [] (const auto& o) { return renderAtScales (o, buildButtons, 630, 220); });
const snapshot::SceneRegistration menuScene ("theme-menu", "popup menu items as the framework's menu draws them",
                                             [] (const auto& o) { return renderAtScales (o, buildMenu, 200, 160); });
const snapshot::SceneRegistration togglesScene ("theme-slide-toggles", "slide toggles with 2 and 3 positions",
                                                [] (const auto& o) { return renderAtScales (o, buildSlideToggles, 752, 160); });
const snapshot::SceneRegistration panelsScene ("theme-options-panel", "options panels: all row kinds, sub-panel, scrolling",
                                               [] (const auto& o) { return renderAtScales (o, buildOptionsPanels, 940, 330); });
} // namespace
