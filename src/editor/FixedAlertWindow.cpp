#include "editor/FixedAlertWindow.h"

#include "editor/PluginEditor.h"
#include "editor/TextWrap.h"

#include <utility>

namespace
{
// The framework's alert layout: the gap around the text, the room for the title line, and
// the top at which its look-and-feel draws the text.
constexpr int edgeGap = 10, titleHeight = 24, textTop = 30;

float messageWidth (const juce::AlertWindow& dialog)
{
    // With an icon the text starts right of its column, as the look-and-feel draws it.
    const int icon = dialog.getAlertType() == juce::MessageBoxIconType::NoIcon ? 0 : CustomLookAndFeel::alertIconColumn;
    return (float) juce::jmax (1, dialog.getWidth() - edgeGap * 4 - icon);
}
} // namespace

bool FixedAlertWindow::layOutMessage (juce::TextLayout& layout, float width)
{
    const auto& message = messageText;
    auto* lf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    if (lf == nullptr || lf->japaneseTypeface == nullptr || ! CustomLookAndFeel::containsJapanese (message))
        return false;

    const auto latin = lf->getAlertWindowMessageFont();
    // The Japanese face draws larger than the Latin one at the same height.
    const auto japanese = juce::Font (lf->japaneseTypeface).withHeight (latin.getHeight() * 0.9f);

    juce::AttributedString shown;
    shown.append (getName(), lf->getAlertWindowTitleFont());
    auto rest = message;
    while (rest.isNotEmpty())
    {
        const int end = rest.indexOf ("\n\n");
        const auto paragraph = end < 0 ? rest : rest.substring (0, end);
        rest = end < 0 ? juce::String() : rest.substring (end + 2);
        shown.append ("\n\n", latin);
        if (CustomLookAndFeel::containsJapanese (paragraph))
            shown.append (textwrap::wrapped (paragraph, japanese, width), japanese);
        else
            shown.append (paragraph, latin);
    }
    shown.setColour (findColour (textColourId));
    shown.setJustification (getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                              : juce::Justification::topLeft);
    layout.createLayout (shown, width);
    return true;
}

void FixedAlertWindow::paint (juce::Graphics& g)
{
    juce::TextLayout layout;
    if (! layOutMessage (layout, messageWidth (*this)))
    {
        juce::AlertWindow::paint (g);
        return;
    }
    const juce::Rectangle<int> area (edgeGap, edgeGap, getWidth() - edgeGap * 2, getHeight() - edgeGap);
    getLookAndFeel().drawAlertBox (g, *this, area, layout);
}

void FixedAlertWindow::fitMessage()
{
    juce::TextLayout layout;
    if (! layOutMessage (layout, messageWidth (*this)))
        return;

    juce::Array<juce::TextButton*> ownButtons;
    int buttonHeight = 0;
    for (auto* child : getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
        {
            ownButtons.add (b);
            buttonHeight = juce::jmax (buttonHeight, b->getHeight());
        }

    // As the framework sizes it (room for the title line, the text, the buttons below it), from
    // where the look-and-feel starts drawing the text.
    const int needed = textTop + titleHeight + (int) std::ceil (layout.getHeight())
                       + (ownButtons.isEmpty() ? 0 : 20 + buttonHeight);
    if (needed <= getHeight())
        return;

    setSize (getWidth(), needed);
    for (auto* b : ownButtons)
        b->setTopLeftPosition (b->getX(), proportionOfHeight (0.95f) - b->getHeight());
}

void FixedAlertWindow::launch (FixedAlertWindow* dialog, std::function<void (int)> onResult)
{
    if (dialog == nullptr)
        return;

    dialog->pendingAnswer = std::move (onResult);
    juce::Component::SafePointer<FixedAlertWindow> safe (dialog);
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safe] (int result) {
                                 auto* d = safe.getComponent();
                                 if (d == nullptr)
                                     return; // ended (and answered) with its editor
                                 d->setLookAndFeel (nullptr);
                                 if (auto answer = std::exchange (d->pendingAnswer, nullptr))
                                     answer (result);
                                 if (auto* stillThere = safe.getComponent())
                                     delete stillThere;
                             }),
                             true);
}

int FixedAlertWindow::endAllOwnedBy (const VantrelEditor& editor)
{
    juce::Array<juce::Component::SafePointer<FixedAlertWindow>> owned;

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* d = dynamic_cast<FixedAlertWindow*> (desktop.getComponent (i)))
            if (d->ownerEditor == &editor)
                owned.add (d);

    for (auto* child : editor.getChildren())
        if (auto* d = dynamic_cast<FixedAlertWindow*> (child))
            if (d->ownerEditor == &editor)
                owned.add (d);

    int ended = 0;
    for (auto& safe : owned)
    {
        if (auto* d = safe.getComponent())
        {
            // Deleting a modal component cancels its modal state; its callback, which holds it
            // only through a safe pointer, then finds nothing. The question is answered here
            // instead, as Cancel, once the dialog is gone: nothing stays waiting for it.
            auto answer = std::exchange (d->pendingAnswer, nullptr);
            d->setLookAndFeel (nullptr);
            d->ownerEditor = nullptr;
            delete d;
            ++ended;
            if (answer)
                answer (cancelResult);
        }
    }
    return ended;
}
