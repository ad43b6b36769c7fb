/*
 * Drives a scrolling menu panel through its public state and checks layout, hit testing, clicks,
 * keys, focus, sub-panels and painting. Tests fill the panel's items, usually call showAt to size
 * and show it, then send it mouse, wheel or key input or render it to an image. Items are
 * addressed by their index in the vector, and rows belonging to a section keep their index
 * although the panel itself does not show them. Hovering a section row opens a sub-panel holding
 * copies of that section's rows, whose changes and actions lead back to the panel, so many tests
 * check both item lists after one click.
 */
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ui/OptionsPanel.h"
#include "ui/Typefaces.h"

#include <cmath>
#include <limits>
#include <memory>

using Item = OptionsPanel::Item;

namespace
{
Item row (const juce::String& label, int kind, bool checked = false, int group = 0, const juce::String& key = {},
          bool enabled = true)
{
    return Item::make (label, kind, checked, group, key, enabled);
}

// A panel inside an editor-sized parent, as the window holds it.
class OptionsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.setSize (800, 600);
        // Added without being made visible, so the panel starts hidden and showAt has to show it.
        // The parent's size matters too, because sub-panels are kept inside it.
        host.addChildComponent (panel);
    }

    // The pixel y in the middle of the row at that index of items (shown rows only).
    float rowCentre (const OptionsPanel& p, int index) const
    {
        // Repeats the panel's own layout: 4 px of padding, then the shown rows stacked, everything
        // scaled except the scroll offset, which is already in scaled pixels. For the settings
        // rows at scale 1, index 9 has rows 0, 1, 2 and 6 above it, so its top is 4 + 26 + 10 + 26
        // + 26 = 92 and its centre is 105. The raw scale is used, so it must be a real number
        // here.
        float top = 4.0f * p.scale - p.scrollOffset;
        for (int i = 0; i < (int) p.items.size(); ++i)
        {
            if (! OptionsPanel::isShownHere (p.items[(size_t) i]))
                continue;
            const float h = OptionsPanel::rowHeight (p.items[(size_t) i]) * p.scale;
            if (i == index)
                return top + h * 0.5f;
            top += h;
        }
        // Reached for an index past the end as well as for a row inside a section. The test is
        // marked as failed but goes on, with a y above the panel.
        ADD_FAILURE() << "row " << index << " is not shown";
        return -1.0f;
    }

    // The position is worked out at the moment of the call, so a click after a change of scale,
    // offset or items still lands on the wanted row.
    void click (OptionsPanel& p, int index) { widgettest::pressAt (p, { 20.0f, rowCentre (p, index) }); }

    // The settings menu's shape: sections with radio rows, toggles, actions, separators.
    void fillSettings (OptionsPanel& p)
    {
        // The numbers at the line ends are indexes into items, and the tests below rely on them:
        // inserting or moving a row here means changing every index they use, as well as the
        // expected count of 11.
        p.items.push_back (row ("About", Item::Action));                       // 0
        p.addSeparator ({});                                                   // 1
        p.addSection ("Window Size", "ws");                                    // 2
        p.items.push_back (row ("75 %", Item::Radio, false, 300, "ws"));       // 3
        p.items.push_back (row ("100 %", Item::Radio, true, 300, "ws"));       // 4
        p.items.push_back (row ("150 %", Item::Radio, false, 300, "ws"));      // 5
        p.addSection ("Reference Level", "rl");                                // 6
        p.items.push_back (row ("-18 dBFS", Item::Radio, true, 100, "rl"));    // 7
        p.items.push_back (row ("-20 dBFS", Item::Radio, false, 100, "rl"));   // 8
        p.items.push_back (row ("Secret Mode", Item::Toggle, false));          // 9
        p.items.push_back (row ("Manual", Item::Action));                      // 10
    }

    // Declared before the panel, so it is destroyed after it and the panel leaves a parent that
    // still exists.
    juce::Component host;
    OptionsPanel panel;
};
} // namespace

// The height is 4 px of padding above and below, 26 per shown row and 10 per separator, times the
// scale: three rows give 8 + 78 = 86. The right edge goes to rightX and a width of 0 reads as 200.
// The x does not go below 0, so a rightX of 120 gives 0 rather than -80.
TEST_F (OptionsPanelTest, ShowAtPlacesThePanelUnderItsAnchor)
{
    // A panel that would pass maxBottom moves up, to 600 - 86 = 514 instead of 550. One that is
    // too tall keeps 4 px free at the top and is cut to 600 - 4 = 596, while its content stays
    // 788. A negative maxBottom leaves a height of 0. With scale 1.5, the width is 150 * 1.5 = 225
    // and the height is (8 + 52 + 10) * 1.5 = 105. The widths of 100.5 and 101.5 become 100 and
    // 102, which tells rounding to even from rounding up.
    const struct
    {
        const char* name;
        float scale, width;
        int rows, separators, sectionRows; // section rows are hidden and must not count
        int rightX, topY, maxBottom;
        juce::Rectangle<int> expected;
        // The full height of the rows in scaled pixels, which may be more than the panel's own
        // height; the difference is the room to scroll.
        int content;
    } cases[] = {
        { "fits", 1.0f, 0.0f, 3, 0, 0, 500, 40, 600, { 300, 40, 200, 86 }, 86 },
        { "hidden rows do not count", 1.0f, 0.0f, 3, 1, 4, 500, 40, 600, { 300, 40, 200, 96 }, 96 },
        { "near the bottom moves up", 1.0f, 0.0f, 3, 0, 0, 500, 550, 600, { 300, 514, 200, 86 }, 86 },
        { "taller than the room", 1.0f, 0.0f, 30, 0, 0, 500, 40, 600, { 300, 4, 200, 596 }, 788 },
        { "near the left edge", 1.0f, 0.0f, 3, 0, 0, 120, 40, 600, { 0, 40, 200, 86 }, 86 },
        { "never above the top", 1.0f, 0.0f, 3, 0, 0, 500, 40, -10, { 300, 0, 200, 0 }, 86 },
        { "scaled and with a width", 1.5f, 150.0f, 2, 1, 0, 500, 40, 600, { 275, 40, 225, 105 }, 105 },
        { "halves round to even (100.5)", 0.5f, 201.0f, 1, 0, 0, 500, 40, 600, { 400, 40, 100, 17 }, 17 },
        { "halves round to even (101.5)", 0.5f, 203.0f, 1, 0, 0, 500, 40, 600, { 398, 40, 102, 17 }, 17 },
        { "no scale reads as 1", std::numeric_limits<float>::quiet_NaN(), 0.0f, 3, 0, 0, 500, 40, 600, { 300, 40, 200, 86 }, 86 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.clear();
        panel.scale = c.scale;
        panel.width = c.width;
        for (int i = 0; i < c.rows; ++i)
            panel.items.push_back (row ("Row " + juce::String (i), Item::Action));
        for (int i = 0; i < c.separators; ++i)
            panel.addSeparator ({});
        for (int i = 0; i < c.sectionRows; ++i)
            panel.items.push_back (row ("Hidden", Item::Radio, false, 1, "s"));
        // Stands for an offset left by an earlier opening. If showAt kept it, the menu would open
        // already scrolled.
        panel.scrollOffset = 33.0f;
        panel.showAt (c.rightX, c.topY, c.maxBottom, 999);
        EXPECT_EQ (panel.getBounds(), c.expected);
        EXPECT_FLOAT_EQ (panel.contentHeight, (float) c.content);
        EXPECT_EQ (panel.scrollOffset, 0.0f);
        EXPECT_TRUE (panel.isVisible());
    }
}

TEST_F (OptionsPanelTest, HitTestSkipsRowsOfSections)
{
    panel.items.push_back (row ("A", Item::Action));                       // 0: 4..30
    panel.items.push_back (row ("In a section", Item::Toggle, false, 0, "s")); // 1: not shown
    panel.addSeparator ({});                                               // 2: 30..40, never hit
    panel.addSection ("S", "s");                                           // 3: 40..66
    panel.addSeparator ("s");                                              // 4: not shown
    panel.items.push_back (row ("R", Item::Radio, false, 1));              // 5: 66..92

    // Each row owns its first pixel but not the one after its last, so at scale 1 y 29 is row 0
    // and y 30 is the separator. At scale 2 the section row spans 80 to 132, so 131 gives 3 and
    // 132 gives 5. With a scroll of 20, y 10 is content position 30, again the separator. The
    // results are indexes into items, which is why hidden rows 1 and 4 are skipped in the
    // numbering.
    const struct
    {
        float scale, scroll;
        int y, expected;
    } cases[] = {
        { 1.0f, 0.0f, 0, -1 },   { 1.0f, 0.0f, 3, -1 },   { 1.0f, 0.0f, 4, 0 },    { 1.0f, 0.0f, 29, 0 },
        { 1.0f, 0.0f, 30, -1 },  { 1.0f, 0.0f, 39, -1 },  { 1.0f, 0.0f, 40, 3 },   { 1.0f, 0.0f, 66, 5 },
        { 1.0f, 0.0f, 91, 5 },   { 1.0f, 0.0f, 92, -1 },  { 2.0f, 0.0f, 8, 0 },    { 2.0f, 0.0f, 80, 3 },
        { 2.0f, 0.0f, 131, 3 },  { 2.0f, 0.0f, 132, 5 }, { 1.0f, 20.0f, 0, 0 },   { 1.0f, 20.0f, 10, -1 },
        { 1.0f, 20.0f, 20, 3 },  { 1.0f, 20.0f, 46, 5 },
    };
    for (const auto& c : cases)
    {
        panel.scale = c.scale;
        panel.scrollOffset = c.scroll;
        EXPECT_EQ (panel.rowAt (c.y), c.expected) << "scale " << c.scale << " scroll " << c.scroll << " y " << c.y;
    }
}

TEST_F (OptionsPanelTest, ToggleAndRadioRowsStayOpen)
{
    int runs = 0;
    auto counted = [&runs] { ++runs; };
    panel.items.push_back (row ("Toggle", Item::Toggle));                  // 0
    panel.items.push_back (row ("R1", Item::Radio, true, 1));              // 1
    panel.items.push_back (row ("R2", Item::Radio, false, 1));             // 2
    panel.items.push_back (row ("Other group", Item::Radio, true, 2));     // 3
    panel.items.push_back (row ("Hidden of group 1", Item::Radio, true, 1, "sec")); // 4
    panel.items.push_back (row ("Disabled", Item::Toggle, false, 0, {}, false));    // 5
    panel.addSection ("Section", "sec");                                   // 6
    panel.addSeparator ({});                                               // 7
    // Section and separator rows get the counter too, so a click that wrongly ran one of them
    // would show up in runs.
    for (auto& item : panel.items)
        item.action = counted;
    int dismissed = 0;
    panel.onDismiss = [&dismissed] { ++dismissed; };
    panel.showAt (500, 10, 600);

    click (panel, 0);
    EXPECT_TRUE (panel.items[0].checked);
    click (panel, 0);
    EXPECT_FALSE (panel.items[0].checked);
    EXPECT_EQ (runs, 2);

    // Choosing a radio row clears every other row with the same group number before the checks
    // below, wherever that row is shown. Row 4 lies in a section and is not visible here, yet it
    // must give up its check mark or the group would have two.
    click (panel, 2);
    EXPECT_EQ (runs, 3);
    EXPECT_FALSE (panel.items[1].checked);
    EXPECT_TRUE (panel.items[2].checked);
    EXPECT_FALSE (panel.items[4].checked); // same group, even in a section
    EXPECT_TRUE (panel.items[3].checked);  // another group

    // Disabled rows, section rows and separators neither run nor close anything.
    click (panel, 5);
    click (panel, 6);
    widgettest::pressAt (panel, { 20.0f, rowCentre (panel, 7) });
    EXPECT_FALSE (panel.items[5].checked);
    EXPECT_EQ (runs, 3);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (dismissed, 0);

    // A press outside the panel closes it.
    widgettest::pressAt (panel, { -3.0f, 10.0f });
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (dismissed, 1);
}

TEST_F (OptionsPanelTest, ActionRowHidesBeforeItsActionRuns)
{
    // The starting values are the opposite of what is expected, so an action that never ran would
    // fail the checks below too.
    bool visibleDuringAction = true;
    int dismissedBeforeAction = -1, dismissed = 0;
    panel.onDismiss = [&dismissed] { ++dismissed; };
    Item about = row ("About", Item::Action);
    about.action = [&] {
        visibleDuringAction = panel.isVisible();
        dismissedBeforeAction = dismissed;
    };
    panel.items.push_back (about);
    panel.items.push_back (row ("No action", Item::Action));
    panel.showAt (500, 10, 600);

    // The order under test is hide, then onDismiss, then the action. An action that opens
    // something of its own can therefore count on the menu being closed and its owner already
    // told.
    click (panel, 0);
    EXPECT_FALSE (visibleDuringAction);
    EXPECT_EQ (dismissedBeforeAction, 1);
    EXPECT_EQ (dismissed, 1);

    // An empty action only closes; hiding twice calls onDismiss once.
    panel.showAt (500, 10, 600);
    click (panel, 1);
    EXPECT_FALSE (panel.isVisible());
    // The panel is already hidden by the click, so this call must not notify again: the count is
    // one for each of the two openings.
    panel.hide();
    EXPECT_EQ (dismissed, 2);
}

TEST_F (OptionsPanelTest, EscapeClosesOnlyWithoutModifiers)
{
    int dismissed = 0;
    panel.onDismiss = [&dismissed] { ++dismissed; };
    panel.items.push_back (row ("A", Item::Action));
    panel.showAt (500, 10, 600);

    // The order matters, because all cases share one opening of the panel. The first five must
    // leave it visible, so that plain Escape can close it in the sixth and find it hidden in the
    // seventh.
    const struct
    {
        int key;
        int mods;
        bool consumed, hides;
    } cases[] = {
        { juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, false, false },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, false, false },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, false, false },
        { juce::KeyPress::returnKey, 0, false, false },
        { 'a', 0, false, false },
        { juce::KeyPress::escapeKey, 0, true, true },
        { juce::KeyPress::escapeKey, 0, true, false }, // hidden already: consumed, nothing else
    };
    int expectedDismissals = 0;
    for (const auto& c : cases)
    {
        EXPECT_EQ (panel.keyPressed (juce::KeyPress (c.key, juce::ModifierKeys (c.mods), 0)), c.consumed);
        expectedDismissals += c.hides ? 1 : 0;
        EXPECT_EQ (dismissed, expectedDismissals);
    }
    EXPECT_FALSE (panel.isVisible());
}

TEST_F (OptionsPanelTest, SubPanelOpensBesideItsSectionRow)
{
    // The section row starts at 40 + 4 + 26 + 10 = 80, and the sub-panel starts 4 px higher, at
    // 76, so that its own padding puts its first row level with the section row. To the right it
    // begins at 500, the panel's right edge; to the left at 300 - 200 = 100. With a parent 140
    // high it moves up to 140 - 86 = 54. In the last case the panel is at x 0, and the sub-panel
    // is held at 0 as well, over it.
    const struct
    {
        const char* name;
        int onRight, rightX, topY, parentHeight;
        juce::Rectangle<int> expected;
    } cases[] = {
        // Panel at (300, 40); the section row has 26 + 10 px of rows above it.
        { "right", 1, 500, 40, 600, { 500, 76, 200, 86 } },
        { "left", 0, 500, 40, 600, { 100, 76, 200, 86 } },
        { "pushed up by the parent's bottom", 1, 500, 40, 140, { 500, 54, 200, 86 } },
        { "kept inside the left edge", 0, 150, 40, 600, { 0, 76, 200, 86 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.setSize (800, c.parentHeight);
        // Closes the sub-panel from the previous case, so that the hover below opens it afresh on
        // the new side and in the new parent height.
        panel.hide();
        panel.clear();
        fillSettings (panel);
        panel.subPanelOnRight = c.onRight;
        panel.showAt (c.rightX, c.topY, 600);
        widgettest::moveTo (panel, { 20.0f, rowCentre (panel, 2) });
        ASSERT_NE (panel.subPanel, nullptr);
        auto& sub = *panel.subPanel;
        EXPECT_EQ (sub.getParentComponent(), &host); // a sibling, not a child
        EXPECT_TRUE (sub.isVisible());
        EXPECT_EQ (panel.openSectionKey, "ws");
        EXPECT_EQ (panel.hoverIndex, 2);
        EXPECT_EQ (sub.getBounds(), c.expected);
        EXPECT_FLOAT_EQ (sub.contentHeight, 86.0f);
        ASSERT_EQ (sub.items.size(), 3u);
        EXPECT_EQ (sub.items[1].label, "100 %");
        EXPECT_TRUE (sub.items[1].checked);
        // The copies lose their section key, since a row that carries one would not be shown in
        // the sub-panel either. They keep their radio group, which ties them to the rows they came
        // from.
        EXPECT_TRUE (sub.items[1].sectionKey.isEmpty());
        EXPECT_EQ (sub.items[1].radioGroup, 300);
    }

    // Scrolled: the sub-panel's first row still lines up with its section row.
    host.setSize (800, 600);
    panel.clear();
    for (int i = 0; i < 30; ++i)
        panel.items.push_back (row ("Row", Item::Action));
    panel.addSection ("Late", "late");
    panel.items.push_back (row ("Inside", Item::Toggle, false, 0, "late"));
    panel.showAt (500, 40, 300);
    // Scrolls to the very end: 31 rows make 814 px of content in a panel 296 high, so the offset
    // is 518. The section row's top is then 4 + 780 - 518 = 266 inside the panel.
    panel.scrollOffset = panel.contentHeight - (float) panel.getHeight();
    panel.showSubPanelForSection (30);
    // Compares the top of the first sub-panel row with the top of the section row, which is its
    // centre less half of 26. Half a pixel is allowed because component bounds are whole numbers.
    EXPECT_NEAR ((float) panel.subPanel->getY() + 4.0f, (float) panel.getY() + rowCentre (panel, 30) - 13.0f, 0.5f);
}

TEST_F (OptionsPanelTest, SubPanelRowsMirrorOntoTheirPanel)
{
    int ownRuns = 0;
    fillSettings (panel);
    for (auto& item : panel.items)
        if (item.kind == Item::Radio || item.kind == Item::Toggle)
            item.action = [&ownRuns] { ++ownRuns; };
    panel.items.push_back (row ("Also 300, in the panel", Item::Radio, true, 300)); // 11
    panel.items.push_back (row ("Toggle in ws", Item::Toggle, false, 0, "ws"));     // 12
    panel.items[12].action = [&ownRuns] { ++ownRuns; };
    panel.showAt (500, 40, 600);
    widgettest::moveTo (panel, { 20.0f, rowCentre (panel, 2) });
    // One reference serves the whole test, which relies on the panel refilling the same sub-panel
    // object for each section instead of making a new one.
    auto& sub = *panel.subPanel;
    // The copies keep the order of items, not their indexes: sub-panel rows 0 to 3 stand for panel
    // rows 3, 4, 5 and 12. Section rows need not be next to each other in the list.
    ASSERT_EQ (sub.items.size(), 4u);

    click (sub, 2); // "150 %"
    // The click updates two lists, but the row's own action runs once.
    EXPECT_EQ (ownRuns, 1);
    EXPECT_TRUE (sub.items[2].checked);
    EXPECT_FALSE (sub.items[1].checked);
    EXPECT_TRUE (panel.items[5].checked);
    EXPECT_FALSE (panel.items[4].checked);
    EXPECT_FALSE (panel.items[3].checked);
    EXPECT_FALSE (panel.items[11].checked); // same group in the panel itself
    EXPECT_TRUE (panel.items[7].checked);   // another group
    EXPECT_TRUE (sub.isVisible());
    EXPECT_TRUE (panel.isVisible());

    click (sub, 3); // the toggle
    EXPECT_EQ (ownRuns, 2);
    EXPECT_TRUE (sub.items[3].checked);
    EXPECT_TRUE (panel.items[12].checked);

    // Hovering the open section again keeps the sub-panel's rows as they are.
    panel.items[3].label = "renamed";
    widgettest::moveTo (panel, { 20.0f, rowCentre (panel, 9) });
    EXPECT_TRUE (sub.isVisible()); // moving onto another row leaves it open
    widgettest::moveTo (panel, { 20.0f, rowCentre (panel, 2) });
    EXPECT_EQ (sub.items[0].label, "75 %");

    // Escape in the sub-panel closes only the sub-panel; hovering again rebuilds it.
    EXPECT_TRUE (sub.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (sub.isVisible());
    EXPECT_TRUE (panel.isVisible());
    widgettest::moveTo (panel, { 20.0f, rowCentre (panel, 9) });
    widgettest::moveTo (panel, { 20.0f, rowCentre (panel, 2) });
    EXPECT_TRUE (sub.isVisible());
    EXPECT_EQ (sub.items[0].label, "renamed");

    // Another section refills the same sub-panel.
    widgettest::moveTo (panel, { 20.0f, rowCentre (panel, 6) });
    EXPECT_EQ (panel.subPanel.get(), &sub);
    EXPECT_EQ (panel.openSectionKey, "rl");
    ASSERT_EQ (sub.items.size(), 2u);
    EXPECT_EQ (sub.items[0].label, "-18 dBFS");

    // A mirroring action whose panel was refilled with fewer rows only runs the row's action.
    int late = 0;
    auto mirror = sub.items[1].action;
    panel.items[8].action = [&late] { ++late; }; // not seen: the copy holds the old action
    panel.clear();
    // The mirror stands for panel row 8, which no longer exists after the clear, so it must not
    // write a check mark there. It still runs the action copied when the section was opened,
    // taking ownRuns from 2 to 3.
    mirror();
    EXPECT_EQ (ownRuns, 3);
    EXPECT_EQ (late, 0);

    // Hiding the panel hides the sub-panel and forgets the open section.
    panel.hide();
    EXPECT_FALSE (sub.isVisible());
    EXPECT_TRUE (panel.openSectionKey.isEmpty());
}

TEST_F (OptionsPanelTest, ActionRowOfTheSubPanelClosesOnlyTheSubPanel)
{
    int runs = 0;
    panel.addSection ("More", "more");
    Item item = row ("Do it", Item::Action, false, 0, "more");
    item.action = [&runs] { ++runs; };
    panel.items.push_back (item);
    panel.showAt (500, 40, 600);
    panel.showSubPanelForSection (0);
    // An action row hides the panel that shows it before running. Here that is the sub-panel, so
    // the panel beside it stays open.
    click (*panel.subPanel, 0);
    EXPECT_EQ (runs, 1);
    EXPECT_FALSE (panel.subPanel->isVisible());
    EXPECT_TRUE (panel.isVisible());
}

TEST_F (OptionsPanelTest, ActionsThatRebuildTheirOwnPanelRunSafely)
{
    // Each action clears and refills the panel that holds it (destroying the function that is
    // running) and then reads what it captured; AddressSanitizer catches a use after free.
    const juce::String payload ("captured text that lives in the action");
    auto rebuild = [this] {
        panel.clear();
        fillSettings (panel);
    };
    for (int kind : { (int) Item::Action, (int) Item::Toggle, (int) Item::Radio })
    {
        SCOPED_TRACE (kind);
        juce::String seen;
        panel.clear();
        Item item = row ("Rebuild", kind, false, 5);
        // The text is captured by value, so it lives inside the function object held by the item.
        // Rebuilding destroys that item, and reading the text afterwards only works if the click
        // runs a copy of the action.
        item.action = [&seen, payload, rebuild] {
            rebuild();
            seen = payload;
        };
        panel.items.push_back (item);
        panel.showAt (500, 40, 600);
        click (panel, 0);
        EXPECT_EQ (seen, payload);
        EXPECT_EQ (panel.items.size(), 11u);
    }

    // An onDismiss that refills the panel before an action row's action runs.
    juce::String seen;
    panel.clear();
    Item item = row ("Close", Item::Action);
    item.action = [&seen, payload] { seen = payload; };
    panel.items.push_back (item);
    // Hiding comes before the action, so this refill destroys the clicked row while its action is
    // still waiting to run. The action must be copied before the panel is hidden.
    panel.onDismiss = rebuild;
    panel.showAt (500, 40, 600);
    click (panel, 0);
    EXPECT_EQ (seen, payload);
    // Otherwise a later hide would refill the panel in the middle of the cases that follow.
    panel.onDismiss = nullptr;

    // A sub-panel row whose action rebuilds the panel and reopens the section, which refills
    // the sub-panel holding the mirroring action that is running.
    for (int kind : { (int) Item::Toggle, (int) Item::Radio, (int) Item::Action })
    {
        SCOPED_TRACE (kind);
        seen.clear();
        panel.clear();
        panel.addSection ("Section", "s");
        Item inner = row ("Rebuild", kind, false, 9, "s");
        // Index 2 is the first section of the refilled list, so opening it replaces the rows of
        // the very sub-panel that was clicked.
        inner.action = [this, &seen, payload] {
            panel.clear();
            fillSettings (panel);
            panel.showAt (500, 40, 600);
            panel.showSubPanelForSection (2);
            seen = payload;
        };
        panel.items.push_back (inner);
        panel.showAt (500, 40, 600);
        panel.showSubPanelForSection (0);
        click (*panel.subPanel, 0);
        EXPECT_EQ (seen, payload);
        // What the action opened must survive the click. If closing or mirroring were finished
        // after the action instead of before it, the click could close the new section or write
        // into the new rows.
        EXPECT_EQ (panel.openSectionKey, "ws");
        EXPECT_EQ (panel.subPanel->items.size(), 3u);
    }

    // The same, calling the mirroring action directly rather than through a click.
    seen.clear();
    panel.clear();
    panel.addSection ("Section", "s");
    Item inner = row ("Rebuild", Item::Toggle, false, 0, "s");
    inner.action = [this, &seen, payload] {
        panel.clear();
        fillSettings (panel);
        panel.showSubPanelForSection (2);
        seen = payload;
    };
    panel.items.push_back (inner);
    panel.showAt (500, 40, 600);
    panel.showSubPanelForSection (0);
    // A direct call has no copy made by the click handling to keep it alive, so the mirroring
    // action has to hold on to what it needs while its own item is being replaced.
    panel.subPanel->items[0].action();
    EXPECT_EQ (seen, payload);
}

TEST_F (OptionsPanelTest, WheelScrollsWithinTheRoom)
{
    for (int i = 0; i < 30; ++i)
        panel.items.push_back (row ("Row", Item::Action));
    panel.scale = 1.5f;
    // The free space at the top scales as well: 400 - 4 * 1.5 = 394. The room to scroll is 1182 -
    // 394 = 788.
    panel.showAt (500, 40, 400); // content 1182, visible 394
    const float room = panel.contentHeight - (float) panel.getHeight();
    ASSERT_GT (room, 0.0f);

    auto wheel = [this] (float dy, float dx = 0.0f) {
        juce::MouseWheelDetails d {};
        d.deltaX = dx;
        d.deltaY = dy;
        panel.mouseWheelMove (widgettest::mouseEventAt (panel, { 10.0f, 10.0f }, {}), d);
    };
    wheel (0.5f); // up at the top: stays at 0
    EXPECT_EQ (panel.scrollOffset, 0.0f);
    // One whole wheel unit moves three rows, 3 * 26 = 78 px before scaling, so the offset becomes
    // 117. A negative delta scrolls down.
    wheel (-1.0f);
    EXPECT_FLOAT_EQ (panel.scrollOffset, 78.0f * 1.5f);
    wheel (0.0f, -3.0f); // horizontal: ignored
    EXPECT_FLOAT_EQ (panel.scrollOffset, 78.0f * 1.5f);
    // Clamping alone would not deal with this, because comparisons with NaN are false and the
    // offset could become NaN for good.
    wheel (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (panel.scrollOffset, 78.0f * 1.5f);
    // Asks for 11700 px and is held at the room of 788, so the next small turn upwards takes
    // effect at once.
    wheel (-100.0f);
    EXPECT_FLOAT_EQ (panel.scrollOffset, room);
    wheel (0.25f);
    EXPECT_FLOAT_EQ (panel.scrollOffset, room - 0.25f * 78.0f * 1.5f);

    // A list that fits does not scroll.
    panel.clear();
    panel.items.push_back (row ("Row", Item::Action));
    panel.showAt (500, 40, 400);
    wheel (-1.0f);
    EXPECT_EQ (panel.scrollOffset, 0.0f);
}

TEST_F (OptionsPanelTest, FocusLossClosesOnceTheFocusHasMoved)
{
    juce::Component other;
    other.setWantsKeyboardFocus (true);
    host.addAndMakeVisible (other);
    other.setBounds (700, 500, 50, 50);
    // Keyboard focus needs a native window, so this test puts the parent on the desktop, which the
    // others can do without.
    host.addToDesktop (0);
    host.setVisible (true);
    fillSettings (panel);
    int dismissed = 0;
    panel.onDismiss = [&dismissed] { ++dismissed; };

    // The window is mapped asynchronously; focus can only be taken once it is.
    auto open = [&] {
        panel.showAt (500, 40, 600);
        // Retries up to 200 times instead of waiting for ever, and reports whether the focus was
        // taken, so that the callers can stop the test if it was not.
        for (int i = 0; i < 200 && ! panel.hasKeyboardFocus (false); ++i)
        {
            widgettest::pumpMessages();
            panel.grabKeyboardFocus();
        }
        return panel.hasKeyboardFocus (false);
    };

    ASSERT_TRUE (open());
    other.grabKeyboardFocus();
    EXPECT_TRUE (panel.isVisible()); // decided later, on the message thread
    ASSERT_TRUE (widgettest::pumpMessages());
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (dismissed, 1);

    // Focus into the sub-panel keeps both open.
    ASSERT_TRUE (open());
    // Here the panel loses the focus just as it does when another component takes it. Only a check
    // made after the move can see that the focus is now in its own sub-panel.
    panel.showSubPanelForSection (2);
    panel.subPanel->grabKeyboardFocus();
    ASSERT_TRUE (panel.subPanel->hasKeyboardFocus (false));
    ASSERT_TRUE (widgettest::pumpMessages());
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.subPanel->isVisible());
    EXPECT_EQ (dismissed, 1);

    // From the sub-panel back into the panel: only the sub-panel closes.
    panel.grabKeyboardFocus();
    ASSERT_TRUE (widgettest::pumpMessages());
    EXPECT_TRUE (panel.isVisible());
    EXPECT_FALSE (panel.subPanel->isVisible());

    // From the sub-panel to elsewhere, or to nothing: the whole menu closes.
    for (bool toNothing : { false, true })
    {
        SCOPED_TRACE (toNothing);
        panel.showSubPanelForSection (2);
        panel.subPanel->grabKeyboardFocus();
        ASSERT_TRUE (panel.subPanel->hasKeyboardFocus (false));
        ASSERT_TRUE (widgettest::pumpMessages());
        const int before = dismissed;
        if (toNothing)
            juce::Component::unfocusAllComponents();
        else
            other.grabKeyboardFocus();
        ASSERT_TRUE (widgettest::pumpMessages());
        EXPECT_FALSE (panel.isVisible());
        EXPECT_FALSE (panel.subPanel->isVisible());
        EXPECT_EQ (dismissed, before + 1);
        // Puts the panel back on screen with the focus, which both the next round and the check
        // after the loop start from.
        ASSERT_TRUE (open());
    }

    // Focus taken from the panel itself to nothing closes it.
    juce::Component::unfocusAllComponents();
    ASSERT_TRUE (widgettest::pumpMessages());
    EXPECT_FALSE (panel.isVisible());

    // A panel deleted before its check runs is left alone.
    auto doomed = std::make_unique<OptionsPanel>();
    host.addChildComponent (*doomed);
    doomed->items.push_back (row ("A", Item::Action));
    doomed->showAt (300, 40, 600);
    for (int i = 0; i < 200 && ! doomed->hasKeyboardFocus (false); ++i)
    {
        widgettest::pumpMessages();
        doomed->grabKeyboardFocus();
    }
    ASSERT_TRUE (doomed->hasKeyboardFocus (false));
    other.grabKeyboardFocus();
    // The focus change has already queued a check for this panel, and the messages are pumped only
    // after it is gone. The queued check must notice that instead of using the deleted object.
    doomed.reset();
    EXPECT_TRUE (widgettest::pumpMessages());

    host.removeFromDesktop();
}

//==============================================================================
namespace
{
// Renders the panel over an opaque backdrop, as it shows over the editor.
juce::Image renderPanel (OptionsPanel& p)
{
    // Calls paint directly, so the image holds the panel alone, without child components or the
    // parent's contents.
    return widgettest::draw (p.getWidth(), p.getHeight(), [&p] (juce::Graphics& g) { p.paint (g); }, juce::Colours::black);
}

// The expected colour of an empty row: the translucent panel background laid over black. It must
// use the same backdrop as renderPanel, or every pixel comparison below would be off.
const juce::Colour kRowBg = widgettest::over (juce::Colours::black, OptionsPanel::kBg, 0xeb / 255.0f);
} // namespace

TEST_F (OptionsPanelTest, MarksAndArrowsShowRealGlyphs)
{
    // The panel's typeface (Play) has none of these glyphs; they must still show.
    panel.typeface = typefaces::embedded (typefaces::kLatinResource);
    panel.items.push_back (row ("On", Item::Toggle, true));         // 0: y 4..30
    panel.items.push_back (row ("Off", Item::Radio, false, 1));     // 1: 30..56
    panel.addSection ("Right", "r");                                // 2: 56..82
    panel.items.push_back (row ("In r", Item::Toggle, false, 0, "r"));
    // Starts at y 82 because the row inside the section above takes no height here. Its mark is
    // expected in the accent colour at 0.35 over the background.
    panel.items.push_back (row ("Disabled on", Item::Toggle, true, 0, {}, false)); // 4: 82..108
    panel.showAt (500, 40, 600);
    const auto img = renderPanel (panel);

    const struct
    {
        const char* name;
        juce::Rectangle<int> area;
        juce::Colour colour;
    } marks[] = {
        { "on", { 12, 4, 18, 26 }, OptionsPanel::kAccent },
        { "off", { 12, 30, 18, 26 }, OptionsPanel::kTextDim },
        { "section arrow", { 12, 56, 16, 26 }, OptionsPanel::kAccent },
        { "disabled on", { 12, 82, 18, 26 }, widgettest::over (kRowBg, OptionsPanel::kAccent, 0.35f) },
    };
    for (const auto& m : marks)
    {
        SCOPED_TRACE (m.name);
        // The first check asks for something drawn in the mark's area, the second for its colour.
        // Text pixels are blended at the edges, so both count pixels within a tolerance instead of
        // comparing exact images.
        EXPECT_GT (widgettest::countDiffering (img, m.area, kRowBg, 12), 8);
        EXPECT_GT (widgettest::countNear (img, m.area, m.colour, 24), 2);
    }
    // A filled mark covers more than an open one.
    EXPECT_GT (widgettest::countDiffering (img, { 12, 4, 18, 26 }, kRowBg, 12),
               widgettest::countDiffering (img, { 12, 30, 18, 26 }, kRowBg, 12));
    // Labels in Japanese or with an arrow show too.
    panel.clear();
    panel.items.push_back (row (juce::String::fromUTF8 ("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab"), Item::Action));
    panel.items.push_back (row (juce::String::fromUTF8 ("\xe2\x86\x92"), Item::Action));
    panel.showAt (500, 40, 600);
    const auto labels = renderPanel (panel);
    EXPECT_GT (widgettest::countDiffering (labels, { 12, 4, 100, 26 }, kRowBg, 12), 20);
    EXPECT_GT (widgettest::countDiffering (labels, { 12, 30, 30, 26 }, kRowBg, 12), 8);
}

TEST_F (OptionsPanelTest, OpenSectionArrowAndHoverPainting)
{
    panel.typeface = typefaces::embedded (typefaces::kLatinResource);
    panel.addSection ("Section", "s");                                            // 0: 4..30
    panel.items.push_back (row ("Inside", Item::Toggle, false, 0, "s"));
    panel.items.push_back (row ("Disabled", Item::Action, false, 0, {}, false)); // 2: 30..56
    panel.showAt (500, 40, 600);

    const juce::Rectangle<int> arrow (12, 4, 16, 26);
    EXPECT_GT (widgettest::countNear (renderPanel (panel), arrow, OptionsPanel::kAccent, 24), 2);
    panel.showSubPanelForSection (0);
    auto img = renderPanel (panel);
    EXPECT_EQ (widgettest::countNear (img, arrow, OptionsPanel::kAccent, 24), 0);
    EXPECT_GT (widgettest::countNear (img, arrow, OptionsPanel::kText, 24), 2);
    // Hidden directly, not through hide(), so the arrow's colour has to follow whether the
    // sub-panel is really visible.
    panel.subPanel->setVisible (false);
    EXPECT_GT (widgettest::countNear (renderPanel (panel), arrow, OptionsPanel::kAccent, 24), 2);

    // A hovered disabled row gets the hover fill; its text stays at 0.35.
    panel.hoverIndex = 2;
    img = renderPanel (panel);
    const auto hovered = widgettest::over (kRowBg, juce::Colours::white, 0x20 / 255.0f);
    // Both points are at x 180, to the right of the text, and halfway down their rows: 43 lies in
    // the hovered row 2 and 17 in row 0, which must keep the plain background.
    EXPECT_LE (widgettest::channelDistance (img.getPixelAt (180, 43), hovered), 2);
    EXPECT_LE (widgettest::channelDistance (img.getPixelAt (180, 17), kRowBg), 2);
    // No pixel may have the full text colour. The dimmed text is blended over the hover fill, not
    // over the plain background, so the next check uses that colour.
    EXPECT_EQ (widgettest::countNear (img, { 12, 30, 100, 26 }, OptionsPanel::kText, 30), 0);
    EXPECT_GT (widgettest::countNear (img, { 12, 30, 100, 26 }, widgettest::over (hovered, OptionsPanel::kText, 0.35f), 12), 3);
}

TEST_F (OptionsPanelTest, ScrollFadesAndArrowsFollowTheOffset)
{
    for (int i = 0; i < 20; ++i)
        panel.items.push_back (row ("Row " + juce::String (i), Item::Action));
    panel.showAt (500, 40, 304); // content 528, visible 300
    const float room = panel.contentHeight - (float) panel.getHeight();
    const int h = panel.getHeight();

    // The room is 528 - 300 = 228. An offset within half a pixel of either end counts as being at
    // that end, so 0.5 shows no upper arrow and 227.5 no lower one.
    const struct
    {
        const char* name;
        float offset;
        bool up, down;
    } cases[] = {
        { "top", 0.0f, false, true },
        { "almost top", 0.5f, false, true },
        { "middle", 100.0f, true, true },
        { "almost end", room - 0.5f, true, false },
        { "end", room, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set after showAt, which would put it back to 0.
        panel.scrollOffset = c.offset;
        const auto img = renderPanel (panel);
        // Action rows have no marks, so accent-coloured pixels in these 12 px strips can only come
        // from the scroll arrows. Comparing the two truth values checks both that an arrow appears
        // and that it stays away.
        EXPECT_EQ (widgettest::countNear (img, { 0, 0, 200, 12 }, OptionsPanel::kAccent, 30) > 3, c.up);
        EXPECT_EQ (widgettest::countNear (img, { 0, h - 12, 200, 12 }, OptionsPanel::kAccent, 30) > 3, c.down);
    }

    // No room to scroll: neither.
    panel.clear();
    panel.items.push_back (row ("Only", Item::Action));
    panel.showAt (500, 40, 600);
    const auto img = renderPanel (panel);
    EXPECT_EQ (widgettest::countNear (img, img.getBounds(), OptionsPanel::kAccent, 30), 0);
}
