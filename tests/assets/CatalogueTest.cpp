// The product's catalogue: every file directly in assets/data comes back byte for byte under its
// variable name, and names that are not variable names of the catalogue miss.

#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EmbeddedAssets.h"
#include "EmbeddedResourceHash.h"

namespace
{
namespace fs = std::filesystem;

fs::path dataDir()
{
    return fs::path(ZALMOR_SOURCE_DIR) / "assets" / "data";
}

std::string variableName(std::string fileName)
{
    for (char& c : fileName)
        if (c == '.' || c == ' ' || c == '-')
            c = '_';
    return fileName;
}

TEST(EmbeddedResourceHash, IsThirtyOneTimesOverSignedBytes)
{
    static_assert(zalmor::assets::embeddedResourceHash("") == 0u);
    static_assert(zalmor::assets::embeddedResourceHash("a") == 97u);
    static_assert(zalmor::assets::embeddedResourceHash("Aa") == zalmor::assets::embeddedResourceHash("BB"));
    EXPECT_EQ(zalmor::assets::embeddedResourceHash("amp05_nam"), 0xe2886aa4u);
    // A byte above 127 counts as negative: 0xe9 is -23.
    EXPECT_EQ(zalmor::assets::embeddedResourceHash("\xe9"), 0xffffffe9u);
    EXPECT_EQ(zalmor::assets::embeddedResourceHash("\xe9z"), 0xffffffe9u * 31u + 122u);
}

TEST(EmbeddedCatalogue, ServesEveryDataFileExactly)
{
    size_t served = 0;
    for (const auto& entry : fs::directory_iterator(dataDir()))
    {
        if (!entry.is_regular_file() || entry.path().filename().string().front() == '.')
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = variableName(entry.path().filename().string());
        int size = -1;
        const char* data = zalmor::assets::getEmbeddedResource(name.c_str(), size);
        ASSERT_NE(data, nullptr) << name;
        ASSERT_EQ(size, static_cast<int>(bytes.size())) << name;
        EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0) << name;
        // Asking with the file name itself is a miss unless it needs no conversion.
        if (name != entry.path().filename().string())
        {
            EXPECT_EQ(zalmor::assets::getEmbeddedResource(entry.path().filename().string().c_str(), size), nullptr)
                << entry.path().filename();
        }
        ++served;
    }
    if (served == 0)
        ZALMOR_REQUIREMENT_MISSING << "no assets in " << dataDir();
}

TEST(EmbeddedCatalogue, MissesGiveNullAndZero)
{
    // Unconverted file names, other letter case, prefixes and extensions of real names, and names
    // built to share a real name's hash.
    const char* misses[] = {nullptr,     "",           "amp05.nam", "AMP05_NAM", "Amp05_nam", "amp05_na",
                            "amp05_namx", "bNp05_nam", "CAB3.wav",  "cab3_wav",  "CAB3_WAV",  "CB#3_wav",
                            "CAB3_wa",   " CAB3_wav",  "\xe9"};
    for (const char* name : misses)
    {
        int size = 777;
        EXPECT_EQ(zalmor::assets::getEmbeddedResource(name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(size, 0) << (name ? name : "(null)");
    }
}
} // namespace
