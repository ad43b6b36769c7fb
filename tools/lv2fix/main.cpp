// Rewrites the scale points of choice parameters in a JUCE-generated LV2 description.
#include "ScalePointFix.h"

#include <fstream>
#include <iostream>
#include <iterator>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tarvo_lv2fix <dsp.ttl>\n";
        return 2;
    }

    std::string text;
    {
        std::ifstream in (argv[1], std::ios::binary);
        if (! in)
        {
            std::cerr << "tarvo_lv2fix: cannot read " << argv[1] << "\n";
            return 1;
        }
        text.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    }

    const auto fixed = tarvo::lv2fix::fixChoiceScalePoints (text);
    if (fixed == text)
        return 0;

    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out << fixed;
    return out ? 0 : 1;
}
