// Writes every pedal model's reference renders (raw float32, channel 0 then channel 1) into the folder
// given, after saying which pedal and file it writes; the folder is made when missing.

#include "PedalReferenceRenders.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

int main (int argc, char** argv)
{
    using namespace zalmor::dsp::testing;
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder for the renders, normally tests/pedals/reference>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder (argv[1]);
    std::error_code error;
    std::filesystem::create_directories (folder, error);
    if (error)
    {
        std::fprintf (stderr, "cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    juce::ScopedNoDenormals noDenormals;
    for (const auto& model : allPedalModels())
        for (const auto& render : reference::renderAll (model))
        {
            const auto path = folder / render.file;
            std::ofstream out (path, std::ios::binary | std::ios::trunc);
            out.write (reinterpret_cast<const char*> (render.samples.data()),
                       static_cast<std::streamsize> (render.samples.size() * sizeof (float)));
            if (! out)
            {
                std::fprintf (stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf ("%s: %s\n", model.name.c_str(), path.c_str());
        }
    return 0;
}
