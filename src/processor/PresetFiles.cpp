#include "processor/PresetFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace tarvo
{
std::shared_ptr<PresetPrompts> PresetPrompts::makeNative()
{
    auto p = std::make_shared<PresetPrompts>();
    p->native = true;
    p->warn = [] (const juce::String& message)
    {
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tarvo Vantrel", message);
    };
    p->confirmReplace = [] (const juce::File& existing, std::function<void (bool)> reply)
    {
        // Always with a callback: without one the box would run a modal loop.
        juce::NativeMessageBox::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, "Tarvo Vantrel", presetfiles::replaceQuestion (existing), nullptr,
            juce::ModalCallbackFunction::create ([reply = std::move (reply)] (int result) { reply (result == 1); }));
    };
    return p;
}

namespace presetfiles
{
namespace
{
bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    // A FIFO or a device node also "exists as a file" to JUCE; opening one could block or
    // never end.
    struct stat st {};
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
#endif
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.isEmpty() || text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return {};

    juce::XmlDocument doc (text);
    return doc.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    if (! isRegularFile (file) || file.getSize() > maxDocumentBytes)
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    // Read at most one byte beyond the cap, in case the file grew after the size check.
    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock (bytes, maxDocumentBytes + 1) > (size_t) maxDocumentBytes)
        return {};

    return parseUntrustedXml (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
}

juce::String cleanPresetName (const juce::String& chosenFileName)
{
    const auto withoutTrailingBlanksAndPeriods = [] (juce::String name)
    {
        while (name.isNotEmpty() && (name.getLastCharacter() == ' ' || name.getLastCharacter() == '.'))
            name = name.dropLastCharacters (1);
        return name;
    };
    // Trimmed before the extension is looked for too: "Mix.zvpd. " is "Mix", not "Mix.zvpd".
    auto name = withoutTrailingBlanksAndPeriods (chosenFileName);
    if (name.endsWithIgnoreCase (".zvpd"))
        name = name.dropLastCharacters (5);
    return withoutTrailingBlanksAndPeriods (name);
}

juce::File presetTargetFor (const juce::File& chosen)
{
    const auto name = cleanPresetName (chosen.getFileName());
    if (name.isEmpty())
        return {};
    return chosen.getParentDirectory().getChildFile (name + ".zvpd");
}

namespace
{
// The Japanese paragraphs are written as UTF-8; JUCE's String needs to be told so.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

juce::String writeFailureMessage (const juce::File& target)
{
    const auto path = target.getFullPathName();
    return juce::String ("Could not save the preset.\n\n") + path
           + "\n\nMake sure the folder is writable and that no other application (antivirus, cloud sync) is "
             "locking the file.\n\n"
           + utf8 ("プリセットを保存できませんでした。\n\n") + path
           + utf8 ("\n\nフォルダに書き込めるか、ウイルス対策ソフトやクラウド同期がファイルをロックしていないか確認してください。");
}

juce::String invalidNameMessage()
{
    return juce::String ("That name cannot be used for a preset.\n\nTrailing spaces and periods are removed, which "
                         "leaves the name empty.\n\n")
           + utf8 ("その名前ではプリセットを保存できません。\n\n末尾の空白とピリオドは取り除かれるため、名前が空になります。");
}

juce::String replaceQuestion (const juce::File& existing)
{
    const auto name = existing.getFileNameWithoutExtension();
    return "A preset named \"" + name + "\" already exists in this folder.\n\nDo you want to replace it?\n\n"
           + utf8 ("「") + name + utf8 ("」という名前のプリセットはこのフォルダにすでにあります。\n\n置き換えますか？");
}
} // namespace presetfiles
} // namespace tarvo
