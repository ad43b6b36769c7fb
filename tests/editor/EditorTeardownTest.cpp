// Closing the window: 205 open/close cycles on one processor (170 plain, 15 with a dialog open,
// 20 during a knob drag while the host automates parameters from another thread). Nothing may call into
// a destroyed control or use the destroyed look-and-feel (the sanitizers watch), and JUCE
// must report no assertion.

#include "EditorTestSupport.h"

#include "editor/FixedAlertWindow.h"

#include <atomic>
#include <thread>

using namespace editortest;

namespace
{
class EditorTeardown : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { processor = std::make_unique<VantrelProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    static inline std::unique_ptr<VantrelProcessor> processor;
};

int countOf (const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto pos = text.find (what); pos != std::string::npos; pos = text.find (what, pos + 1))
        ++n;
    return n;
}

TEST_F (EditorTeardown, ManyCyclesOnOneProcessorLeaveItClean)
{
    StderrCapture capture;
    for (int cycle = 0; cycle < 170; ++cycle)
    {
        // Some windows really appear on the display; the others stay off-screen like a
        // window the host has not shown yet (painting a whole window is the costly part).
        auto editor = openEditor (*processor, cycle % 17 == 0);
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (processor->editorOpen);
        editor->timerCallback();
        closeEditor (*processor, editor);
        ASSERT_FALSE (processor->editorOpen);
        ASSERT_EQ (processor->getActiveEditor(), nullptr);
    }

    // Parameter changes after the last window went reach no control.
    setPlain (*processor, "tubeDrive", 80.0f);
    setPlain (*processor, "clipPostOutput", 1.0f);
    setPlain (*processor, "lpfScale", 1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    setPlain (*processor, "tubeDrive", 50.0f);
    setPlain (*processor, "clipPostOutput", 0.0f);
    setPlain (*processor, "lpfScale", 0.0f);

    const auto err = capture.text();
    EXPECT_EQ (countOf (err, "JUCE Assertion"), 0) << err;
}

TEST_F (EditorTeardown, ClosingWithADialogOpenEndsTheDialogFirstAndAnswersItAsCancel)
{
    struct Case
    {
        const char* name;
        bool childOfEditor; // a dialog placed inside the window rather than on the desktop
        bool replaceQuestion; // the preset save's "replace file?" prompt (OK 1, Cancel 0)
    };
    const Case cases[] = { { "desktop dialog", false, false },
                           { "dialog inside the window", true, false },
                           { "replace question", false, true } };

    StderrCapture capture;
    for (const auto& c : cases)
    {
        for (int cycle = 0; cycle < 5; ++cycle)
        {
            // A dialog inside the window takes the keyboard focus, so that window is showing.
            const bool shown = cycle == 0 || c.childOfEditor;
            auto editor = openEditor (*processor, shown);
            ASSERT_NE (editor, nullptr);

            std::vector<int> answers;
            bool answeredAfterTheDialogWent = false;
            juce::Component::SafePointer<FixedAlertWindow> watch;
            const auto record = [&] (int result) {
                answers.push_back (result);
                answeredAfterTheDialogWent = watch.getComponent() == nullptr;
            };

            FixedAlertWindow* dialog = nullptr;
            if (c.replaceQuestion)
            {
                editor->showPresetPrompt ("Replace \"Mine.zvpd\"?", true, record);
                dialog = dynamic_cast<FixedAlertWindow*> (juce::Component::getCurrentlyModalComponent());
                ASSERT_NE (dialog, nullptr) << c.name;
            }
            else
            {
                dialog = new FixedAlertWindow ("Professional Mode", "Text", juce::MessageBoxIconType::NoIcon);
                dialog->ownerEditor = editor.get();
                dialog->setLookAndFeel (&editor->lookAndFeel);
                dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
                dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
                if (c.childOfEditor)
                    editor->addAndMakeVisible (dialog);
                FixedAlertWindow::launch (dialog, record);
            }
            watch = dialog;
            ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), dialog) << c.name;

            // A tick keeps the editor's own dialog centred over it.
            editor->setTopLeftPosition (40, 30);
            editor->timerCallback();
            if (shown && ! c.childOfEditor)
            {
                EXPECT_LE (std::abs (dialog->getBounds().getCentreX() - editor->getScreenBounds().getCentreX()), 1)
                    << c.name;
            }

            closeEditor (*processor, editor);

            // The dialog went with the window, before its look-and-feel did, and whoever
            // waited for its answer got Cancel, once, right then: nothing is left pending.
            EXPECT_EQ (watch.getComponent(), nullptr) << c.name;
            EXPECT_EQ (answers, std::vector<int> { FixedAlertWindow::cancelResult }) << c.name;
            EXPECT_TRUE (answeredAfterTheDialogWent) << c.name;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << c.name;
            EXPECT_EQ (answers.size(), 1u) << c.name << ": the modal manager's late callback answers nothing";
        }
    }

    const auto err = capture.text();
    EXPECT_EQ (countOf (err, "JUCE Assertion"), 0) << err;
}

/** Counts the change gestures of one parameter, as a host sees them. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};

TEST_F (EditorTeardown, ClosingDuringAKnobDragWhileTheHostAutomates)
{
    GestureCounter gestures;
    auto* tubeDrive = processor->apvts.getParameter ("tubeDrive");
    tubeDrive->addListener (&gestures);

    // The host moves two parameters from its own thread the whole time.
    std::atomic<bool> running { true };
    auto* outputTrim = processor->apvts.getParameter ("outputTrim");
    auto* transPattern = processor->apvts.getParameter ("transPattern");
    std::thread automation ([&] {
        float v = 0.0f;
        while (running)
        {
            v = v > 0.9f ? 0.0f : v + 0.05f;
            outputTrim->setValueNotifyingHost (v);
            transPattern->setValueNotifyingHost (v > 0.5f ? 1.0f : 0.0f);
            std::this_thread::yield();
        }
    });

    StderrCapture capture;
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        auto editor = openEditor (*processor, false);
        ASSERT_NE (editor, nullptr);

        auto& knob = editor->tubeDriveKnob;
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        knob.mouseDown (mouseEventAt (knob, centre));
        knob.mouseDrag (mouseEventAt (knob, centre.translated (0.0f, -20.0f)));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        editor->timerCallback();

        ASSERT_EQ (gestures.begins, cycle + 1);
        closeEditor (*processor, editor);
        // The drag the window was closed in is over for the host as well.
        ASSERT_EQ (gestures.ends, gestures.begins);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    running = false;
    automation.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    tubeDrive->removeListener (&gestures);

    const auto err = capture.text();
    EXPECT_EQ (countOf (err, "JUCE Assertion"), 0) << err;
}
} // namespace
