// The committed assets must be what their generators draw now: an edit to a generator that
// was not followed by a regeneration (or a generator that stopped being repeatable) fails here.

#include "tests/support/Requirements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

TEST (Regeneration, QuickAssetFamiliesMatchTheirGeneratorsByteForByte)
{
    const std::string python = "/usr/bin/python3";
    if (! std::filesystem::exists (python))
        ZALMOR_REQUIREMENT_MISSING << "no " << python;

    const auto log = std::filesystem::temp_directory_path() / ("zalmor_verify_" + std::to_string (::getpid()) + ".log");
    const std::string command = "PYTHONDONTWRITEBYTECODE=1 " + python + " \"" + std::string (ZALMOR_SOURCE_DIR)
                              + "/tools/images/verify.py\" > \"" + log.string() + "\" 2>&1";
    const int status = std::system (command.c_str());
    std::stringstream output;
    output << std::ifstream (log).rdbuf();
    std::filesystem::remove (log);

    ASSERT_TRUE (WIFEXITED (status)) << output.str();
    if (WEXITSTATUS (status) == 77)
        ZALMOR_REQUIREMENT_MISSING << output.str();
    EXPECT_EQ (WEXITSTATUS (status), 0) << output.str();
}
