#pragma once

// A small PNG reader for the asset tests: header fields and, for 8-bit RGBA files without
// interlacing (the only kind the asset set uses), the decoded pixels.

#include <cstdint>
#include <string>
#include <vector>

struct PngImage
{
    bool valid = false;          // signature, chunk CRCs and header were readable
    std::string error;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<std::string> chunkTypes;   // in file order
    std::vector<uint8_t> rgba;   // width * height * 4 bytes when decoded

    const uint8_t* pixel (uint32_t x, uint32_t y) const { return rgba.data() + (size_t (y) * width + x) * 4; }
};

std::vector<uint8_t> readFileBytes (const std::string& path);

// decodePixels false: only the header and the chunk list are read.
PngImage readPng (const std::vector<uint8_t>& bytes, bool decodePixels);
PngImage readPngFile (const std::string& path, bool decodePixels);
