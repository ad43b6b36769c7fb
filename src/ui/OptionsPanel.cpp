/*
 * Lays out, paints and drives a scrolling menu whose rows all live in one flat list, where a row's
 * section key decides whether it stands in this panel or in the cascading one. Row hits, painting
 * and height sums walk that list in the same order with the same row heights, so a change to the
 * layout has to reach each of them. Opening fixes the bounds and the content height, from which
 * wheel scrolling and the scroll fades then work. A cascading panel is a second instance filled
 * with copies of one section's rows, and their actions write the new state back to the rows here.
 * Caller code may refill or destroy a panel while it runs, so actions run from copies and late
 * callbacks hold safe pointers.
 */
#include "ui/OptionsPanel.h"

#include "ui/Typefaces.h"

#include <cmath>

namespace
{
constexpr float kInset = 4.0f;        // design units above the first and below the last row
constexpr float kRowHeight = 26.0f;
constexpr float kSeparatorHeight = 10.0f;
constexpr float kDefaultWidth = 200.0f;

// Halves go to the even neighbour, as the float rounding mode does.
int nearest (float v) { return std::isfinite (v) ? (int) std::nearbyint (v) : 0; }

// A scale that is not a positive number must not reach a coordinate.
float usableScale (float s) { return std::isfinite (s) && s > 0.0f ? s : 1.0f; }

const juce::String kMarkOn = juce::String::fromUTF8 ("\xe2\x97\x8f");      // U+25CF
const juce::String kMarkOff = juce::String::fromUTF8 ("\xe2\x97\x8b");     // U+25CB
const juce::String kArrowRight = juce::String::fromUTF8 ("\xe2\x96\xb6");  // U+25B6
const juce::String kArrowLeft = juce::String::fromUTF8 ("\xe2\x97\x80");   // U+25C0
const juce::String kArrowUp = juce::String::fromUTF8 ("\xe2\x96\xb2");     // U+25B2
const juce::String kArrowDown = juce::String::fromUTF8 ("\xe2\x96\xbc");   // U+25BC
} // namespace

OptionsPanel::OptionsPanel()
{
    // Keyboard focus is what makes the menu close by itself: Escape arrives through keyPressed and
    // a click elsewhere through focusLost, and both need a panel that can hold the focus.
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
}

OptionsPanel::~OptionsPanel() = default;

//==============================================================================
OptionsPanel::Item OptionsPanel::Item::make (const juce::String& label, int kind, bool checked, int radioGroup,
                                             const juce::String& sectionKey, bool enabled)
{
    Item item;
    item.label = label;
    item.kind = kind;
    item.checked = checked;
    item.enabled = enabled;
    item.radioGroup = radioGroup;
    item.sectionKey = sectionKey;
    return item;
}

// An empty key puts the line in this panel; a section's key moves it among the rows that section
// opens.
void OptionsPanel::addSeparator (const juce::String& sectionKey)
{
    items.push_back (Item::make ({}, Item::Separator, false, 0, sectionKey));
}

void OptionsPanel::addSection (const juce::String& label, const juce::String& sectionKey)
{
    items.push_back (Item::make (label, Item::Section, false, 0, sectionKey));
}

void OptionsPanel::clear()
{
    items.clear();
    scrollOffset = 0.0f;
    // With no content height there is no scroll room, so the wheel does nothing until showAt
    // measures the new rows.
    contentHeight = 0.0f;
    hoverIndex = -1; // it named a row that is gone
}

// A section row carries the key of the rows it opens, so its key is not empty and its kind has to
// be tested first. Any other row with a key is left out here and appears only as a copy in the
// sub-panel.
bool OptionsPanel::isShownHere (const Item& item)
{
    return item.kind == Item::Section || item.sectionKey.isEmpty();
}

float OptionsPanel::rowHeight (const Item& item)
{
    return item.kind == Item::Separator ? kSeparatorHeight : kRowHeight;
}

int OptionsPanel::pixelWidth() const
{
    // The comparison is also false for a NaN width, which then takes the default. With width 0 and
    // scale 1.5 the result is 300 pixels.
    return nearest ((width > 0.0f ? width : kDefaultWidth) * usableScale (scale));
}

float OptionsPanel::shownContentHeight() const
{
    // One inset above and one below the rows. Three ordinary rows and a separator give 8 + 78 + 10
    // = 96 units.
    float units = 2.0f * kInset;
    for (const auto& item : items)
        if (isShownHere (item))
            units += rowHeight (item);
    return units;
}

// Walks the rows from the top inset, shifted up by the scroll offset. At scale 1 without
// scrolling, the first ordinary row covers y 4 to 29 and the next begins at 30; the bottom edge is
// exclusive, so neighbouring rows never both match. The result indexes items, hidden rows
// included, and is not the position on screen.
int OptionsPanel::rowAt (int y) const
{
    const float s = usableScale (scale);
    float top = kInset * s - (std::isfinite (scrollOffset) ? scrollOffset : 0.0f);
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (! isShownHere (item))
            continue;
        const float bottom = top + rowHeight (item) * s;
        if (item.kind != Item::Separator && top <= (float) y && (float) y < bottom)
            return (int) i;
        // Separators get here too: they cannot be hit, but their height still moves the rows below
        // them.
        top = bottom;
    }
    return -1;
}

//==============================================================================
void OptionsPanel::showAt (int rightX, int topY, int maxBottom, int)
{
    const float s = usableScale (scale);
    const int w = pixelWidth();
    const int fullHeight = nearest (shownContentHeight() * s);
    scrollOffset = 0.0f;
    // The full height is kept even when the panel is made shorter, because the difference is the
    // scroll room.
    contentHeight = (float) fullHeight;

    // The cap leaves one inset free above a panel that is too tall. At scale 1 with maxBottom 300
    // and 400 pixels of rows, h is 296 and y becomes 4, whatever topY was, which leaves 104 pixels
    // to scroll.
    const int h = juce::jmax (0, juce::jmin (fullHeight, maxBottom - nearest (kInset * s)));
    int y = topY;
    if (y + h > maxBottom)
        y = maxBottom - h;
    y = juce::jmax (0, y);
    const int x = juce::jmax (0, rightX - w);

    setBounds (x, y, w, h);
    setVisible (true);
    toFront (true);
    if (isShowing()) // focus needs a panel on screen (a window); the framework asserts otherwise
        grabKeyboardFocus();
    repaint();
}

void OptionsPanel::hide()
{
    // Also stops recursion: the panel is already invisible when onDismiss runs, so a hide called
    // from there returns at once and the owner is told once per closing.
    if (! isVisible())
        return;
    if (subPanel != nullptr)
        subPanel->hide();
    openSectionKey.clear();
    setVisible (false);
    if (onDismiss)
    {
        auto dismissed = onDismiss; // the owner may refill or reassign from inside
        dismissed();
    }
}

void OptionsPanel::showSubPanelForSection (int rowIndex)
{
    // Callers may pass any index; one out of range or naming another kind of row leaves the open
    // sub-panel as it is.
    if (rowIndex < 0 || (size_t) rowIndex >= items.size() || items[(size_t) rowIndex].kind != Item::Section)
        return;

    auto* parent = getParentComponent();
    if (subPanel == nullptr)
    {
        // A sibling, not a child, so it can stand beside the panel outside its bounds.
        subPanel = std::make_unique<OptionsPanel>();
        subPanel->ownerPanel = this;
        subPanel->setAlwaysOnTop (true);
        if (parent != nullptr)
            parent->addAndMakeVisible (*subPanel);
    }
    else if (parent != nullptr && subPanel->getParentComponent() != parent)
    {
        // The panel has moved to another parent since the sub-panel was made. The sub-panel has to
        // follow, as its bounds are computed in the coordinates of this panel's parent.
        parent->addChildComponent (*subPanel);
    }

    auto& sub = *subPanel;
    // Also resets the hover index, which would otherwise point into the previous section's rows.
    sub.clear();
    sub.scale = scale;
    sub.typeface = typeface;
    sub.width = width;

    const juce::String key = items[(size_t) rowIndex].sectionKey;
    openSectionKey = key;

    for (size_t j = 0; j < items.size(); ++j)
    {
        const auto& row = items[j];
        // The section row itself carries the same key and must not be listed inside its own
        // sub-panel.
        if (row.kind == Item::Section || row.sectionKey != key)
            continue;

        // The copy gets an empty section key, since the sub-panel would otherwise treat it as
        // belonging to a section and not show it.
        auto copy = Item::make (row.label, row.kind, row.checked, row.radioGroup, {}, row.enabled);
        // The sub-panel has already updated its copy; mirror the change onto this panel's row,
        // then run the row's own action.
        copy.action = [owner = juce::Component::SafePointer<OptionsPanel> (this), j, kind = row.kind,
                       group = row.radioGroup, own = row.action]
        {
            // The action may refill the panel that holds this function: run it from a copy.
            const auto ownAction = own;
            // The row is found again by index because a pointer into items would dangle after a
            // refill. If this panel is gone or now has fewer rows, the mirroring is skipped and
            // the row's own action still runs.
            if (auto* panel = owner.getComponent(); panel != nullptr && j < panel->items.size())
            {
                if (kind == Item::Toggle)
                {
                    panel->items[j].checked = ! panel->items[j].checked;
                }
                else if (kind == Item::Radio)
                {
                    // Clears the group across the whole list, so rows of the same group outside
                    // this section are unchecked as well.
                    for (auto& other : panel->items)
                        if (other.kind == Item::Radio && other.radioGroup == group)
                            other.checked = false;
                    panel->items[j].checked = true;
                }
                panel->repaint();
            }
            if (ownAction)
                ownAction();
        };
        sub.items.push_back (std::move (copy));
    }

    const float s = usableScale (scale);
    // The top inset is left out on purpose: the sub-panel adds its own, which brings its first row
    // level with the section row. With two ordinary rows above at scale 1, the sub-panel starts 52
    // pixels below this panel's top, and both rows start at 56.
    float above = 0.0f;
    for (int i = 0; i < rowIndex; ++i)
        if (isShownHere (items[(size_t) i]))
            above += rowHeight (items[(size_t) i]) * s;
    const int offset = nearest (above - (std::isfinite (scrollOffset) ? scrollOffset : 0.0f));

    const int w = sub.pixelWidth();
    int x = subPanelOnRight != 0 ? getRight() : getX() - w;
    int y = getY() + offset;
    const int parentHeight = getParentHeight();
    const int fullHeight = nearest (sub.shownContentHeight() * s);
    const int h = juce::jmax (0, juce::jmin (parentHeight, fullHeight));
    sub.scrollOffset = 0.0f;
    sub.contentHeight = (float) fullHeight;
    // Moves the sub-panel up when it would pass the parent's bottom: at y 400 with height 300 in a
    // parent 600 high, it lands at 300.
    if (y + h > parentHeight)
        y = parentHeight - h;
    x = juce::jmax (0, x);
    y = juce::jmax (0, y);

    sub.setBounds (x, y, w, h);
    sub.setVisible (true);
    // This order leaves the sub-panel above its owner where they overlap. Passing false keeps the
    // keyboard focus where it is, so opening by hover does not trigger focusLost.
    toFront (false);
    sub.toFront (false);
    repaint();
}

//==============================================================================
void OptionsPanel::mouseMove (const juce::MouseEvent& e)
{
    const int hit = rowAt (e.getPosition().y);
    if (hit == hoverIndex)
        return;
    hoverIndex = hit;

    if (hit >= 0 && items[(size_t) hit].kind == Item::Section)
    {
        // The key alone is not enough: a sub-panel that hid itself leaves openSectionKey set here,
        // and hovering the section must then open it again.
        const bool alreadyOpen = subPanel != nullptr && subPanel->isVisible() && openSectionKey == items[(size_t) hit].sectionKey;
        if (! alreadyOpen)
            showSubPanelForSection (hit);
    }
    repaint();
}

// Only the highlight goes. The sub-panel stays open, so the pointer can cross into it.
void OptionsPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void OptionsPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight())
    {
        hide();
        return;
    }

    const int hit = rowAt (p.y);
    // A press on a separator or on the inset does nothing and leaves the menu open.
    if (hit < 0)
        return;
    auto& row = items[(size_t) hit];
    if (! row.enabled || row.kind == Item::Separator || row.kind == Item::Section)
        return;

    // Hiding (through onDismiss) or the action itself may clear or rebuild this panel, which
    // destroys the row and the function stored in it: run a copy, and touch no row afterwards.
    const auto action = row.action;

    if (row.kind == Item::Action)
    {
        // The menu closes first, so onDismiss has finished before the action starts.
        hide();
        if (action)
            action();
        return;
    }

    if (row.kind == Item::Toggle)
    {
        row.checked = ! row.checked;
    }
    else if (row.kind == Item::Radio)
    {
        const int group = row.radioGroup;
        // The whole group is cleared before this row is set, and both happen before the action
        // runs, so the action sees the final state.
        for (auto& other : items)
            if (other.kind == Item::Radio && other.radioGroup == group)
                other.checked = false;
        row.checked = true;
    }
    else
    {
        return;
    }

    // The action may destroy the panel, so it is repainted only if it still exists.
    juce::Component::SafePointer<OptionsPanel> self (this);
    if (action)
        action();
    if (self != nullptr)
        self->repaint();
}

void OptionsPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const float room = juce::jmax (0.0f, contentHeight - (float) getHeight());
    // Written as a negated comparison so that a NaN room also ends here.
    if (! (room > 0.0f) || ! std::isfinite (wheel.deltaY))
        return;
    const float current = std::isfinite (scrollOffset) ? scrollOffset : 0.0f;
    // A positive deltaY moves towards the top. At scale 1, a deltaY of -0.5 adds 39 pixels; from
    // 80 with 104 pixels of room that gives 119, cut to 104.
    scrollOffset = juce::jlimit (0.0f, room, current - wheel.deltaY * 78.0f * usableScale (scale));
    repaint();
}

bool OptionsPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Returning false leaves the key unconsumed, so other keys and Escape with a modifier can
    // still be handled elsewhere.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()
        || mods.isCommandDown())
        return false;
    if (isVisible())
        hide();
    return true;
}

void OptionsPanel::focusLost (FocusChangeType)
{
    // Decide once the focus change is complete: a click into the sub-panel moves the focus
    // there and keeps both open, anything else closes the panel.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<OptionsPanel> (this)] {
        // The panel may have been destroyed or hidden between the focus change and this message.
        auto* panel = self.getComponent();
        if (panel == nullptr || ! panel->isVisible())
            return;
        // Null when no component holds the focus, for example after switching to another
        // application; that counts as outside and closes the menu.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        auto holdsFocus = [focused] (const OptionsPanel* p) {
            return p != nullptr && focused != nullptr && (focused == p || p->isParentOf (focused));
        };
        if (holdsFocus (panel) || holdsFocus (panel->subPanel.get()))
            return;

        // A sub-panel that loses the focus to somewhere outside its menu takes the menu with
        // it; otherwise a click elsewhere after one in the sub-panel would leave the menu
        // open without the focus, and nothing would close it.
        if (auto* owner = panel->ownerPanel.getComponent(); owner != nullptr && owner->isVisible() && ! holdsFocus (owner))
        {
            // The owner's hide closes this sub-panel as well.
            owner->hide();
            return;
        }
        // Reached by a main panel that lost the focus, and by a sub-panel whose owner now holds
        // it; in the second case only the sub-panel closes.
        panel->hide();
    });
}

//==============================================================================
void OptionsPanel::paint (juce::Graphics& g)
{
    const float s = usableScale (scale);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float offset = std::isfinite (scrollOffset) ? scrollOffset : 0.0f;
    const float rowFontHeight = 13.0f * s, markFontHeight = 12.0f * s;
    const float row = kRowHeight * s;

    g.setColour (kBg.withAlpha ((juce::uint8) 0xeb));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f * s);
    g.setColour (kAccent.withAlpha ((juce::uint8) 0xb2));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f * s, 1.0f);

    // The panel's own typeface unless it lacks a glyph of the text (the marks and arrows, or a
    // Japanese preset name): then the embedded Japanese face, which has them.
    auto drawText = [&] (const juce::String& text, float height, juce::Colour colour, juce::Rectangle<float> area,
                         juce::Justification justification) {
        g.setColour (colour);
        g.setFont (typefaces::fontFor (typeface, text, height));
        g.drawText (text, area, justification, true);
    };

    g.saveState();
    // One pixel is kept free on each side so that scrolled rows and hover fills do not paint over
    // the border.
    g.reduceClipRegion (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));

    float y = kInset * s - offset;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (! isShownHere (item))
            continue;
        const float r = rowHeight (item) * s;
        // A row wholly above the panel is not drawn, but its height must still be added or the
        // rows after it would move up.
        if (y + r < 0.0f)
        {
            y += r;
            continue;
        }
        // Rows only go downwards, so nothing after this one can be visible.
        if (y > h)
            break;

        const bool hovered = (int) i == hoverIndex;
        if (item.kind == Item::Separator)
        {
            g.setColour (kDivider);
            // The line sits at the middle of the 10-unit row, moved up by half its one-pixel
            // thickness.
            g.fillRect (juce::Rectangle<float> (12.0f * s, y + 5.0f * s - 0.5f, w - 24.0f * s, 1.0f));
        }
        else if (item.kind == Item::Section)
        {
            if (hovered)
            {
                g.setColour (kHover);
                g.fillRect (juce::Rectangle<float> (0.0f, y, w, row));
            }
            const bool open = subPanel != nullptr && subPanel->isVisible() && openSectionKey == item.sectionKey;
            drawText (subPanelOnRight != 0 ? kArrowRight : kArrowLeft, markFontHeight, open ? kText : kAccent,
                      { 12.0f * s, y, 16.0f * s, row }, juce::Justification::centredLeft);
            drawText (item.label, rowFontHeight, kText, { 30.0f * s, y, w - 42.0f * s, row }, juce::Justification::centredLeft);
        }
        else
        {
            if (hovered)
            {
                g.setColour (kHover);
                g.fillRect (juce::Rectangle<float> (0.0f, y, w, row));
            }
            // Disabled rows are only dimmed; they still take the hover fill, and mouseDown is what
            // ignores them.
            const float m = item.enabled ? 1.0f : 0.35f;
            if (item.kind == Item::Toggle || item.kind == Item::Radio)
            {
                drawText (item.checked ? kMarkOn : kMarkOff, markFontHeight, (item.checked ? kAccent : kTextDim).withAlpha (m),
                          { 12.0f * s, y, 18.0f * s, row }, juce::Justification::centredLeft);
                drawText (item.label, rowFontHeight, kText.withAlpha (m), { 32.0f * s, y, w - 44.0f * s, row },
                          juce::Justification::centredLeft);
            }
            else
            {
                drawText (item.label, rowFontHeight, kText.withAlpha (m), { 12.0f * s, y, w - 24.0f * s, row },
                          juce::Justification::centredLeft);
            }
        }
        y += r;
    }
    g.restoreState();

    // Drawn after the clip is restored, so the fades and arrows lie over the rows.
    const float room = contentHeight - h;
    if (room > 0.0f)
    {
        const float fade = 24.0f * s;
        // The half-pixel margins here and below hide an arrow once the offset is practically at
        // that end. With 104 pixels of room, offset 0 shows only the lower arrow, 50 shows both
        // and 104 only the upper one.
        if (offset > 0.5f)
        {
            g.setGradientFill (juce::ColourGradient (kBg, 0.0f, 0.0f, kBg.withAlpha (0.0f), 0.0f, fade, false));
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, fade));
            drawText (kArrowUp, markFontHeight, kAccent, { 0.0f, 0.0f, w, 12.0f * s }, juce::Justification::centred);
        }
        if (offset < room - 0.5f)
        {
            g.setGradientFill (juce::ColourGradient (kBg.withAlpha (0.0f), 0.0f, h - fade, kBg, 0.0f, h, false));
            g.fillRect (juce::Rectangle<float> (0.0f, h - fade, w, fade));
            drawText (kArrowDown, markFontHeight, kAccent, { 0.0f, h - 12.0f * s, w, 12.0f * s }, juce::Justification::centred);
        }
    }
}
