// The catalogue generator stops the build rather than produce a catalogue that cannot serve every
// file: two names with one hash, two files with one variable name, a name that is no identifier.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Runs the generator as a separate process on small file sets and checks whether it accepts or
// refuses them. The fixture makes an empty temporary folder for each case; the test body then
// fills it, writes a list of the files, calls the tool and looks at its exit status, its error
// text and the output files it left.
struct GeneratorCase
{
    // Becomes part of the folder name and the test name, so it has to be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> lookupFiles;
    std::vector<std::string> directFiles;
    bool succeeds;
    const char* messagePart;
};

std::ostream& operator<<(std::ostream& os, const GeneratorCase& c)
{
    return os << c.name;
}

class Generator : public ::testing::TestWithParam<GeneratorCase>
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zalmor_embed_test_" + std::string(GetParam().name) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "direct");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_P(Generator, AcceptsOrRefusesTheFileSet)
{
    const GeneratorCase& c = GetParam();
    std::ofstream list(dir / "list.txt");
    // One byte is enough because the cases turn on names. The temporary stream closes at the end
    // of its statement, so the file is complete before the tool runs.
    auto addFile = [&](const fs::path& path, char kind) {
        std::ofstream(path) << "x";
        list << kind << ' ' << path.string() << '\n';
    };
    for (const auto& f : c.lookupFiles)
        addFile(dir / f, 'L');
    for (const auto& f : c.directFiles)
        addFile(dir / "direct" / f, 'D');
    // Flushes the list to disk; the tool could otherwise read an incomplete one.
    list.close();

    const std::string command = std::string("\"") + ZALMOR_EMBED_TOOL + "\" catalogue bytes ns Out.h \"" +
                                (dir / "Out.h").string() + "\" \"" + (dir / "out.cpp").string() + "\" \"" +
                                (dir / "list.txt").string() + "\" 2> \"" + (dir / "err.txt").string() + "\"";
    const int status = std::system(command.c_str());
    std::ifstream errFile(dir / "err.txt");
    const std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());

    if (c.succeeds)
    {
        EXPECT_EQ(status, 0) << err;
        EXPECT_TRUE(fs::exists(dir / "Out.h"));
        EXPECT_TRUE(fs::exists(dir / "out.cpp"));
    }
    else
    {
        EXPECT_NE(status, 0);
        // The text shows that the tool stopped for the expected reason and not, say, because it
        // failed to start.
        EXPECT_NE(err.find(c.messagePart), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir / "out.cpp"));
    }
}

// Aa and BB share a hash because 65 x 31 + 97 and 66 x 31 + 66 are both 2112, and equal endings
// keep them equal. The file x clashes with xSize because its array comes with a size constant of
// that name.
INSTANTIATE_TEST_SUITE_P(
    FileSets, Generator,
    ::testing::Values(
        GeneratorCase{"distinctNames", {"amp01.nam", "ampb01.nam", "Footswitch ON 512x512.png", "a-b.png"}, {}, true, ""},
        GeneratorCase{"sharedHash", {"Aa.png", "BB.png"}, {}, false, "share the hash"},
        // Files outside the lookup are never searched by hash.
        GeneratorCase{"sharedHashOutsideLookup", {"Aa.png"}, {"BB.png"}, true, ""},
        GeneratorCase{"sameVariableName", {"a b.png", "a.b.png"}, {}, false, "both give the name a_b_png"},
        GeneratorCase{"sameNameInSubfolder", {"logo.png"}, {"logo.png"}, false, "both give the name logo_png"},
        GeneratorCase{"clashWithSizeConstant", {"x", "xSize"}, {}, false, "both give the name xSize"},
        GeneratorCase{"leadingDigit", {"1st.png"}, {}, false, "valid variable name"},
        GeneratorCase{"otherCharacter", {"a+b.png"}, {}, false, "valid variable name"},
        GeneratorCase{"nonAscii", {"caf\xc3\xa9.png"}, {}, false, "valid variable name"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });
} // namespace
