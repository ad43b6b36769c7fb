#pragma once

// Helpers of the editor tests: opening and closing the window on a processor the way a host
// does, real mouse events, and a capture of what the process writes to stderr (JUCE reports
// its assertions there).

#include "editor/PluginEditor.h"
#include "editor/SessionUi.h"
#include "processor/PluginProcessor.h"
#include "ui/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace editortest
{
/** Opens the processor's editor as a host does; when shown, in a window on the display so
    that it is showing and every refresh tick is a full one. */
inline std::unique_ptr<VantrelEditor> openEditor (VantrelProcessor& processor, bool shown = true)
{
    std::unique_ptr<VantrelEditor> editor (dynamic_cast<VantrelEditor*> (processor.createEditorIfNeeded()));
    if (editor != nullptr && shown)
    {
        editor->setVisible (true);
        editor->addToDesktop (0);
    }
    return editor;
}

/** Closes the window as a host's wrapper does: tell the processor, then delete. */
inline void closeEditor (VantrelProcessor& processor, std::unique_ptr<VantrelEditor>& editor)
{
    if (editor == nullptr)
        return;
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

/** Sets a parameter to a plain value as the host would. */
inline void setPlain (VantrelProcessor& processor, const char* id, float plain)
{
    auto* p = processor.apvts.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

inline float plainValue (VantrelProcessor& processor, const char* id)
{
    auto* v = processor.apvts.getRawParameterValue (id);
    return v != nullptr ? v->load() : -12345.0f;
}

using widgettest::mouseEventAt;

/** The window tests share one processor (making one costs about a second under the
    sanitizers); every test starts from the parameter defaults and a plain window state. */
class EditorWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { processor = std::make_unique<VantrelProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }

    void SetUp() override
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
        processor->row2Expanded = false;
        processor->editorScale = 100;
        processor->helpMode = false;
        processor->editWhileBypassed = false;
        processor->showValues = false;
        for (auto* flag : { &processor->muteExpansion, &processor->muteLfo, &processor->muteHyst, &processor->muteBloom,
                            &processor->muteClipCh, &processor->muteClipSym, &processor->muteDryWet })
            flag->store (false);
        processor->muteFlagsChanged = false;
        processor->abSlotBActive = false;
        auto& session = brui::sessionUi();
        session.saved = false;
        session.editorScale = 100;
        session.row2Expanded = false;
    }

    void TearDown() override { closeEditor (*processor, editor); }

    /** Opens the window at a percentage and row state. */
    std::unique_ptr<VantrelEditor>& open (int percent, bool row2, bool shown = false)
    {
        processor->editorScale = percent;
        processor->row2Expanded = row2;
        editor = openEditor (*processor, shown);
        return editor;
    }

    static inline std::unique_ptr<VantrelProcessor> processor;
    std::unique_ptr<VantrelEditor> editor;
};

/** Everything written to stderr while it lives goes to a file instead; text() reads it. */
class StderrCapture
{
public:
    StderrCapture()
    {
        if (std::getenv ("TARVO_TEST_KEEP_STDERR") != nullptr) // for debugging a failure
            return;
        std::fflush (stderr);
        file = std::tmpfile();
        saved = dup (2);
        if (file != nullptr && saved >= 0)
            dup2 (fileno (file), 2);
    }

    ~StderrCapture() { restore(); }

    std::string text()
    {
        restore();
        std::string out;
        if (file != nullptr)
        {
            std::rewind (file);
            char buffer[4096];
            size_t n;
            while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
                out.append (buffer, n);
        }
        return out;
    }

private:
    void restore()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            dup2 (saved, 2);
            close (saved);
            saved = -1;
        }
    }

    std::FILE* file = nullptr;
    int saved = -1;
};
} // namespace editortest
