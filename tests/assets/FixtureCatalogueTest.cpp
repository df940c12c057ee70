// The generated arrays and lookup over a folder whose contents the test knows: exact bytes,
// sizes, the name rule, files only reachable by array, and every way a lookup must miss.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include FIXTURE_HEADER

namespace
{
namespace catalogue = FIXTURE_NAMESPACE;

std::string fileBytes(const char* relative)
{
    std::ifstream in(std::filesystem::path(FIXTURE_DIR) / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FixtureCatalogue, ArraysHoldTheFilesExactly)
{
    static_assert(catalogue::note_one_jsonSize == 12);
    static_assert(catalogue::Two_words_txtSize == 3);
    static_assert(catalogue::empty_binSize == 0);
    static_assert(catalogue::blob_binSize == 1024);
    EXPECT_EQ(std::string(catalogue::note_one_json, catalogue::note_one_jsonSize), fileBytes("note-one.json"));
    EXPECT_EQ(std::string(catalogue::Two_words_txt, catalogue::Two_words_txtSize), fileBytes("Two words.txt"));
    // Every byte value, so signed and unsigned chars both come through.
    EXPECT_EQ(std::string(catalogue::blob_bin, catalogue::blob_binSize), fileBytes("direct/blob.bin"));
}

struct Hit
{
    const char* name;
    const char* data;
    int size;
};

TEST(FixtureCatalogue, LookupFindsTopLevelFilesByVariableName)
{
    for (const Hit& hit : {Hit{"note_one_json", catalogue::note_one_json, catalogue::note_one_jsonSize},
                           Hit{"Two_words_txt", catalogue::Two_words_txt, catalogue::Two_words_txtSize},
                           Hit{"empty_bin", catalogue::empty_bin, 0}})
    {
        int size = -1;
        EXPECT_EQ(catalogue::getEmbeddedResource(hit.name, size), hit.data) << hit.name;
        EXPECT_EQ(size, hit.size) << hit.name;
    }
}

TEST(FixtureCatalogue, LookupMissesWithNullAndZero)
{
    // "oPte_one_json" (first two letters moved by +1 and -31) has the hash of "note_one_json": the
    // hash alone must not decide.
    const char* misses[] = {nullptr,          "",                "note-one.json", "note_one.json", "NOTE_ONE_JSON",
                            "note_one_jso",   "note_one_jsonx",  "blob_bin",      "direct_blob_bin",
                            "oPte_one_json", "Two words_txt"};
    for (const char* name : misses)
    {
        int size = 12345;
        EXPECT_EQ(catalogue::getEmbeddedResource(name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(size, 0) << (name ? name : "(null)");
    }
}
} // namespace
