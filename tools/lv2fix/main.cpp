// Mends a JUCE-generated LV2 description in place: the scale points of choice parameters
// (dsp.ttl) and the UI's resize declaration (manifest.ttl, ui.ttl). Each mend leaves a file it
// does not apply to as it is.
#include "NoUserResizeFix.h"
#include "ScalePointFix.h"

#include <fstream>
#include <iostream>
#include <iterator>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: tarvo_lv2fix <file.ttl>...\n";
        return 2;
    }

    for (int i = 1; i < argc; ++i)
    {
        std::string text;
        {
            std::ifstream in (argv[i], std::ios::binary);
            if (! in)
            {
                std::cerr << "tarvo_lv2fix: cannot read " << argv[i] << "\n";
                return 1;
            }
            text.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        }

        const auto fixed = tarvo::lv2fix::declareNoUserResize (tarvo::lv2fix::fixChoiceScalePoints (text));
        if (fixed == text)
            continue;

        std::ofstream out (argv[i], std::ios::binary | std::ios::trunc);
        out << fixed;
        if (! out)
            return 1;
    }
    return 0;
}
