/*
 * Loads a file into memory and walks it as a PNG: the signature, then chunk after chunk with a
 * bounds and CRC check up to IEND. If pixels are wanted, the IDAT data gathered on the way is
 * inflated in one go and unfiltered row by row into RGBA. These failures are reported through
 * valid and error, and fields read before the failure stay filled in, so callers must look at
 * valid first.
 */
#include "PngReader.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <zlib.h>

std::vector<uint8_t> readFileBytes (const std::string& path)
{
    // A file that can't be opened gives an empty vector, which readPng then reports as a missing
    // signature.
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

static uint32_t bigEndian32 (const uint8_t* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | p[3];
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. Ties go to a, then b,
// and decoding depends on that order. With 10, 20 and 12 the estimate is 18, the distances are 8,
// 2 and 6, and b wins.
static int paeth (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

PngImage readPng (const std::vector<uint8_t>& bytes, bool decodePixels)
{
    PngImage image;
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (bytes.size() < 8 || ! std::equal (signature, signature + 8, bytes.begin()))
    {
        image.error = "no PNG signature";
        return image;
    }

    std::vector<uint8_t> compressed;
    size_t pos = 8;
    bool sawEnd = false;
    // Twelve bytes are the least a chunk takes: length, type and CRC around no data.
    while (pos + 12 <= bytes.size())
    {
        const uint32_t length = bigEndian32 (&bytes[pos]);
        if (pos + 12 + size_t (length) > bytes.size())
        {
            image.error = "chunk runs past the end";
            return image;
        }
        const std::string type (reinterpret_cast<const char*> (&bytes[pos + 4]), 4);
        const uint8_t* data = &bytes[pos + 8];
        const uint32_t storedCrc = bigEndian32 (data + length);
        // The CRC covers type and data but not the length field, hence the start at pos + 4 and
        // the 4 extra bytes.
        if (uLong (storedCrc) != crc32 (0, &bytes[pos + 4], uInt (length + 4)))
        {
            image.error = "bad CRC in " + type;
            return image;
        }
        image.chunkTypes.push_back (type);
        if (type == "IHDR" && length == 13)
        {
            image.width = bigEndian32 (data);
            image.height = bigEndian32 (data + 4);
            image.bitDepth = data[8];
            image.colourType = data[9];
            image.interlace = data[12];
        }
        else if (type == "IDAT" && decodePixels)
        {
            compressed.insert (compressed.end(), data, data + length);
        }
        pos += 12 + length;
        if (type == "IEND")
        {
            sawEnd = true;
            break;
        }
    }
    if (image.chunkTypes.empty() || image.chunkTypes.front() != "IHDR" || ! sawEnd)
    {
        image.error = "IHDR or IEND missing";
        return image;
    }
    image.valid = true;
    if (! decodePixels)
        return image;

    if (image.bitDepth != 8 || image.colourType != 6 || image.interlace != 0)
    {
        image.valid = false;
        image.error = "not 8-bit RGBA without interlacing";
        return image;
    }
    const size_t stride = size_t (image.width) * 4;
    // Each row carries one filter byte ahead of its pixels.
    std::vector<uint8_t> raw ((stride + 1) * image.height);
    uLongf rawSize = uLongf (raw.size());
    if (uncompress (raw.data(), &rawSize, compressed.data(), uLong (compressed.size())) != Z_OK
        || rawSize != raw.size())
    {
        image.valid = false;
        image.error = "image data does not inflate to the header's size";
        return image;
    }

    image.rgba.assign (stride * image.height, 0);
    // Rows go from top to bottom because filters 2 to 4 read the finished row above; neighbours
    // outside the picture count as 0.
    for (uint32_t y = 0; y < image.height; ++y)
    {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* out = &image.rgba[y * stride];
        const uint8_t* up = y > 0 ? &image.rgba[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; ++i)
        {
            const int a = i >= 4 ? out[i - 4] : 0;
            const int b = up ? up[i] : 0;
            const int c = (up && i >= 4) ? up[i - 4] : 0;
            int value = in[i];
            switch (filter)
            {
                case 0: break;
                case 1: value += a; break;
                case 2: value += b; break;
                case 3: value += (a + b) / 2; break;
                case 4: value += paeth (a, b, c); break;
                default:
                    image.valid = false;
                    image.error = "unknown filter type";
                    return image;
            }
            // Sums are made in int and cut to a byte here, so 250 + 10 becomes 4, as the filters
            // require.
            out[i] = uint8_t (value);
        }
    }
    return image;
}

PngImage readPngFile (const std::string& path, bool decodePixels)
{
    return readPng (readFileBytes (path), decodePixels);
}
