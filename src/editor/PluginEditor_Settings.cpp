// The settings menu: built afresh from the processor's values every time the settings button
// opens it, with the window size, reference level, "Secret Mode", the editing preferences,
// the offline-rendering quality, About, the update notice and the manual.

#include "editor/PluginEditor.h"

#include "editor/EditorGeometry.h"
#include "editor/WebLinks.h"
#include "processor/PluginProcessor.h"

namespace
{
void flip (std::atomic<bool>& flag)
{
    flag.store (! flag.load());
}
} // namespace

void VantrelEditor::buildOptionsPanel()
{
    using Item = OptionsPanel::Item;
    auto& p = processorRef;
    auto& panel = settingsPanel;

    panel.clear();
    panel.scrollOffset = 0.0f;
    panel.contentHeight = 0.0f;

    const auto add = [&panel] (Item item, std::function<void()> action) {
        item.action = std::move (action);
        panel.items.push_back (std::move (item));
    };

    if (p.updateAvailable.load())
    {
        // Only a link to the maker's site is opened; anything else the answer held sends the
        // user to the catalogue page, where the new version is listed.
        add (Item::make (weblinks::updateRowLabel (p.latestVersion), Item::Action),
             [link = weblinks::updateLinkOrCatalogue (p.updateUrl)] { weblinks::open (link); });
        panel.addSeparator ({});
    }

    add (Item::make ("About", Item::Action), [this] { showProductInfoDialog(); });
    panel.addSeparator ({});

    panel.addSection ("Window Size", "windowSize");
    const int scaleNow = p.editorScale.load();
    // Sizes whose window would reach beyond the screen are shown, but cannot be chosen.
    const int largest = largestFittingPercent (row2Shown);
    for (const int s : editorgeom::windowSizeRows)
        add (Item::make (juce::String (s) + (s == 100 ? "% (Default)" : "%"), Item::Radio, s == scaleNow, 300,
                         "windowSize", s <= largest),
             [this, s] { applyWindowSize (s); });

    panel.addSection ("Reference Level", "refLevel");
    const int refLevel = p.refLevel.load();
    add (Item::make ("-18 dBFS = +4 dBu (Default)", Item::Radio, refLevel == 1, 100, "refLevel"),
         [this] { processorRef.refLevel = 1; });
    add (Item::make ("-20 dBFS = +4 dBu", Item::Radio, refLevel == 0, 100, "refLevel"),
         [this] { processorRef.refLevel = 0; });
    panel.addSeparator ({});

    add (Item::make ("Secret Mode", Item::Toggle, p.proPlusEnabled.load()), [this] { toggleSecretMode(); });
    panel.addSeparator ({});

    add (Item::make ("Edit While Bypassed", Item::Toggle, p.editWhileBypassed.load()),
         [this] { flip (processorRef.editWhileBypassed); });
    add (Item::make ("Value Edit", Item::Toggle, p.showValues.load()), [this] { flip (processorRef.showValues); });
    add (Item::make ("Clipper Bias Mode", Item::Toggle, p.clipBiasMode.load()),
         [this] { flip (processorRef.clipBiasMode); });
    panel.addSeparator ({});

    panel.addSection ("Bounce Quality", "bounceQuality");
    add (Item::make ("Auto 4x Oversampling", Item::Toggle, p.bounceAutoOS.load(), 0, "bounceQuality"),
         [this] { flip (processorRef.bounceAutoOS); });
    panel.addSeparator ("bounceQuality");

    struct BounceRow
    {
        const char* label;
        int value;
        bool enabled;
    };
    const BounceRow bounceRows[] = {
        { "Match Realtime", 0, true },
        { "Hybrid-", 6, p.filmMinusTubeLoaded || p.filmMinusTransLoaded },
        { "Hybrid", 1, p.filmTubeLoaded || p.filmTransLoaded },
        { "Hybrid+", 2, p.filmPlusTubeLoaded || p.filmPlusTransLoaded },
        { "Professional", 3, true },
        { "Professional+", 4, true },
        { "Extreme", 5, true },
    };
    const int bounceModel = p.bounceModel.load();
    for (const auto& row : bounceRows)
        add (Item::make (row.label, Item::Radio, bounceModel == row.value, 200, "bounceQuality", row.enabled),
             [this, value = row.value] { processorRef.bounceModel = value; });
    panel.addSeparator ({});

    add (Item::make ("Manual", Item::Action), [] { weblinks::open (weblinks::manualPage()); });
}

void VantrelEditor::applyWindowSize (int percent)
{
    if (settingsPanel.isVisible())
        settingsPanel.hide();

    percent = juce::jmin (percent, largestFittingPercent (row2Shown));
    processorRef.editorScale = percent;
    recordSessionUi();

    // The resize handler derives the same percentage back from the width.
    const auto size = editorgeom::windowSizeForPercent (percent, row2Shown);
    constrainer.holdWidth (0);
    setBounds (getX(), getY(), size.width, size.height);
}

void VantrelEditor::toggleSecretMode()
{
    const bool on = ! processorRef.proPlusEnabled.load();
    processorRef.proPlusEnabled = on;
    if (on)
        return;

    // Leaving Secret Mode leaves its models too: Hybrid+ falls back to Hybrid-, Professional+
    // and Extreme to Professional.
    auto* parameter = processorRef.apvts.getParameter ("modelMode");
    if (parameter == nullptr)
        return;
    const int m = (int) (parameter->convertFrom0to1 (parameter->getValue()) + 0.5f);
    if (m == 5)
    {
        lastHybridModel = 6;
        writeModelIndex (6);
    }
    else if (m == 3 || m == 4)
    {
        lastProModel = 2;
        writeModelIndex (2);
    }
}
