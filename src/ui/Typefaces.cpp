/*
 * Loads embedded typefaces once and picks, for a given text, one that can draw it. fontFor asks
 * covers whether the preferred face has an outline for the text's characters and, if not, tries
 * the Japanese face from the shared cache. The cache is an unlocked singleton, so its callers have
 * to stay on one thread.
 */
#include "ui/Typefaces.h"

#include "BinaryData.h"

#include <map>
#include <string>

namespace
{
// Shared until the framework shuts down, so a host that unloads the plug-in gets the memory back.
class TypefaceCache : public juce::DeletedAtShutdown
{
public:
    // Clears the singleton pointer, so a later getInstance makes a new cache instead of returning
    // the deleted one.
    ~TypefaceCache() override { clearSingletonInstance(); }

    juce::Typeface::Ptr get (const char* resourceName)
    {
        const std::string key (resourceName);
        if (auto it = loaded.find (key); it != loaded.end())
            return it->second;

        juce::Typeface::Ptr typeface;
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource (resourceName, size); data != nullptr && size > 0)
            typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        // A null result is stored too, so a name without a usable resource is looked up once and
        // not at every paint.
        loaded[key] = typeface;
        return typeface;
    }

    JUCE_DECLARE_SINGLETON (TypefaceCache, false)

private:
    std::map<std::string, juce::Typeface::Ptr> loaded;
};

JUCE_IMPLEMENT_SINGLETON (TypefaceCache)

bool needsNoGlyph (juce::juce_wchar c)
{
    // These characters are rightly blank; the outline test would take them for missing ones.
    return c < 0x20 || juce::CharacterFunctions::isWhitespace (c) || (c >= 0x7f && c < 0xa0);
}

bool isEmptyOutline (juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    if (glyphs.isEmpty())
        return true;
    juce::Path outline;
    typeface.getOutlineForGlyph (glyphs.getFirst(), outline);
    return outline.isEmpty();
}
} // namespace

namespace typefaces
{
juce::Typeface::Ptr embedded (const char* resourceName)
{
    return TypefaceCache::getInstance()->get (resourceName);
}

bool covers (juce::Typeface& typeface, const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x80 || needsNoGlyph (c))
            continue; // every Latin face carries ASCII
        // A missing character maps to the face's empty "not defined" glyph, which the
        // framework draws as nothing at all.
        if (isEmptyOutline (typeface, c))
            return false;
    }
    return true;
}

juce::Font fontFor (const juce::Typeface::Ptr& preferred, const juce::String& text, float height)
{
    juce::Font font = preferred != nullptr ? juce::Font (preferred).withHeight (height) : juce::Font (height);
    if (auto face = font.getTypefacePtr(); face == nullptr || covers (*face, text))
        return font;

    // The switch is made for the whole text or not at all. If neither face covers it, the
    // preferred one stays and the missing characters remain blank.
    if (auto japanese = embedded (kJapaneseResource); japanese != nullptr && covers (*japanese, text))
        return juce::Font (japanese).withHeight (height);
    return font;
}
} // namespace typefaces
