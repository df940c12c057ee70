// The nam-render tool end to end: reference procedure by default, its switches, and a non-zero
// exit with the loader's message on a bad model.
#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

#include <unistd.h>

#include "test_util.h"

namespace
{

// Runs the command-line renderer as a child process on files in a temporary directory, then checks
// its exit status, its output samples and its error text. Arguments go through the shell, so
// callers quote the paths inside args themselves. Standard error is sent to the log file, which
// the tests read back for messages.
int runTool(const std::string& args, const std::filesystem::path& log)
{
  const std::string cmd = std::string("\"") + NAM_RENDER_PATH + "\" " + args + " 2> \"" + log.string() + "\"";
  // The value is a wait status, not the plain exit code, so the tests only compare it with 0.
  return std::system(cmd.c_str());
}

std::string readText(const std::filesystem::path& p)
{
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RenderTool : public testing::Test
{
protected:
  void SetUp() override
  {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("nam_render_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(RenderTool, MatchesTheReferenceWithEachSwitch)
{
  if (!namtest::haveShared())
    ZALMOR_REQUIREMENT_MISSING << "shared NAM reference data not found";
  const auto models = namtest::sharedNam() / "models";
  const auto ref = namtest::sharedNam() / "reference";
  struct Case
  {
    const char* model;
    const char* flags;
    const char* variant;
  };
  // In-place work and a block of 17 have no recording of their own: they must not change the
  // result beyond the tolerance.
  const Case cases[] = {
    {"A2_lite", "", "out"},
    {"wavenet", "--fast-tanh --in-place --block 17", "fasttanh.out"},
    {"synth_lstm2", "--no-prewarm", "noprewarm.out"},
    {"slimmable_wavenet", "--slim 0", "slim0.out"},
  };
  for (const Case& c : cases)
  {
    const auto out = dir / "out.f32";
    const std::string args = std::string("\"") + (models / (std::string(c.model) + ".nam")).string() + "\" \""
                             + (ref / (std::string(c.model) + ".in.f32")).string() + "\" \"" + out.string() + "\" "
                             + c.flags;
    // Stops at the first failed run. The output path is shared by all rows, so going on could
    // compare a file left by the row before.
    ASSERT_EQ(runTool(args, dir / "log.txt"), 0) << c.model << ": " << readText(dir / "log.txt");
    const auto expected = namtest::readF32(ref / (std::string(c.model) + "." + c.variant + ".f32"));
    EXPECT_LE(namtest::maxDiff(namtest::readF32(out), expected), 1e-5 * std::max(1.0f, namtest::peak(expected)))
      << c.model << " " << c.flags;
  }
}

TEST_F(RenderTool, BadModelExitsNonZeroWithTheMessage)
{
  const auto model = dir / "bad.nam";
  {
    nlohmann::json root = namtest::plainWaveNet(2, 3, {1}, "Tanh");
    // One weight too many, in a model that is otherwise valid.
    root["weights"].push_back(1.0);
    std::ofstream(model) << root.dump();
  }
  const auto input = dir / "in.f32";
  {
    const auto x = namtest::testSignal(100);
    // 100 floats of 4 bytes are 400 bytes. The temporary stream closes here, before the tool
    // starts.
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), 400);
  }
  const std::string args = std::string("\"") + model.string() + "\" \"" + input.string() + "\" \"" + (dir / "o.f32").string() + "\"";
  EXPECT_NE(runTool(args, dir / "log.txt"), 0);
  EXPECT_NE(readText(dir / "log.txt").find("weight count mismatch"), std::string::npos) << readText(dir / "log.txt");
}

} // namespace
