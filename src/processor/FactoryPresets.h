#pragma once

#include <utility>
#include <vector>

/** The presets that ship with the plug-in. Each names only the parameters that differ from
    the defaults; applying one resets everything else except the model and oversampling. */
struct FactoryPresets
{
    struct Preset
    {
        const char* name;
        std::vector<std::pair<const char*, float>> params; // parameter ID, plain value
    };

    /** A fresh copy of the table, in the order the editor lists it. */
    static std::vector<Preset> getAll();
};
