#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The window's menu: a plain child component (no desktop window, no modal loop) listing rows
    of five kinds, opened under its anchor by showAt. It scrolls with the wheel when taller than
    the room below the anchor, opens one cascading sub-panel (a sibling) beside a hovered section
    row, and closes on Escape, on an action row, on a press outside and when the keyboard focus
    goes elsewhere. Sizes are design units times scale. */
class OptionsPanel : public juce::Component
{
public:
    inline static const juce::Colour kBg { 0xff12122a };      // fill (alpha 0xeb) and scroll fades
    inline static const juce::Colour kText { 0xffddddee };    // row text, arrow of the open section
    inline static const juce::Colour kTextDim { 0xff888899 }; // mark of a row that is off
    inline static const juce::Colour kAccent { 0xff4fc3f7 };  // border, mark of a row that is on, arrows
    inline static const juce::Colour kDivider { 0xff333355 }; // separator rows
    inline static const juce::Colour kHover { 0x20ffffff };   // hovered row

    struct Item
    {
        enum Kind : int
        {
            Action = 0,    // a click closes the panel, then runs the action
            Toggle = 1,    // a click flips checked and runs the action; the panel stays open
            Radio = 2,     // a click checks this row of its radio group and runs the action
            Separator = 3, // a divider line, never hovered or hit
            Section = 4    // hovering opens the sub-panel of the rows carrying its key
        };

        juce::String label;
        int kind = Action;
        bool checked = false;
        bool enabled = true; // section rows ignore it
        int radioGroup = 0;
        /** On a section row: the key of the rows it opens. On any other row: the section the
            row belongs to (empty: the panel itself). */
        juce::String sectionKey;
        std::function<void()> action;

        /** A row without an action; the owner adds one where it needs it. */
        static Item make (const juce::String& label, int kind, bool checked = false, int radioGroup = 0,
                          const juce::String& sectionKey = {}, bool enabled = true);
    };

    OptionsPanel();
    ~OptionsPanel() override;

    float scale = 1.0f;        // pixels per design unit
    float width = 0.0f;        // design units; 0 or less means 200
    juce::Typeface::Ptr typeface;
    int subPanelOnRight = 1;   // nonzero: sub-panels open to the right
    float scrollOffset = 0.0f; // pixels, 0 .. contentHeight - height
    float contentHeight = 0.0f;
    int hoverIndex = -1;       // index into items, -1 for none
    std::vector<Item> items;
    std::function<void()> onDismiss; // called by hide
    std::unique_ptr<OptionsPanel> subPanel;
    juce::String openSectionKey; // empty while the sub-panel is closed

    void addSeparator (const juce::String& sectionKey);
    void addSection (const juce::String& label, const juce::String& sectionKey);
    /** Removes every row; the owner refills the panel before the next showAt. */
    void clear();

    /** Opens the panel with its right edge at rightX and its top at topY, moved up to end at
        maxBottom when it would pass it, never above 0 or left of 0. */
    void showAt (int rightX, int topY, int maxBottom, int unused = 0);
    /** Hides the panel and its sub-panel and calls onDismiss; nothing when already hidden. */
    void hide();
    /** Opens or refills the sub-panel beside the section row at that index of items. */
    void showSubPanelForSection (int rowIndex);

    /** True when the row stands in this panel rather than in a section's sub-panel. */
    static bool isShownHere (const Item& item);
    /** Height of a row in design units. */
    static float rowHeight (const Item& item);
    /** Index in items of the row at pixel y, -1 for none (separators are never hit). */
    int rowAt (int y) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;

private:
    // Set on a sub-panel: the panel it belongs to.
    juce::Component::SafePointer<OptionsPanel> ownerPanel;

    int pixelWidth() const;
    float shownContentHeight() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsPanel)
};
