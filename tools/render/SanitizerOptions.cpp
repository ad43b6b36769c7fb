// Leak reports that belong to JUCE's bundled lilv, not to this program or the plug-in.
// Only a sanitizer runtime ever calls this.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    // lilv_world_set_option() replaces the LV2 search path without freeing the old copy;
    // JUCE's LV2 host sets it once on construction and once per folder search.
    return "leak:lilv_world_set_option\n";
}
