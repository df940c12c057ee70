// Where everything is required (CI=true), a test that finds its reference data or tool missing fails
// instead of skipping; elsewhere it skips, unless the build itself requires everything.

#include "tests/support/Requirements.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// Sets CI for the scope and puts back what was there.
class ScopedCi
{
public:
    explicit ScopedCi (const char* value)
    {
        if (const char* old = std::getenv ("CI"))
            previous = old;
        if (value != nullptr)
            ::setenv ("CI", value, 1);
        else
            ::unsetenv ("CI");
    }

    ~ScopedCi()
    {
        if (previous)
            ::setenv ("CI", previous->c_str(), 1);
        else
            ::unsetenv ("CI");
    }

private:
    std::optional<std::string> previous;
};

void testWithMissingData() { ZALMOR_REQUIREMENT_MISSING << "no reference data at /nowhere"; }
} // namespace

TEST (Requirements, AMissingRequirementFailsUnderCi)
{
    const ScopedCi ci ("true");
    EXPECT_TRUE (zalmor::testing::everythingRequired());
    EXPECT_FATAL_FAILURE (testWithMissingData(), "no reference data at /nowhere");
}

TEST (Requirements, AMissingRequirementSkipsOnlyWhereNothingRequiresIt)
{
    for (const char* value : { static_cast<const char*> (nullptr), "false", "" })
    {
        const ScopedCi ci (value);
        EXPECT_EQ (zalmor::testing::missingRequirementResult(),
                   ZALMOR_REQUIRE_SHARED ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip)
            << (value != nullptr ? value : "(unset)");
    }
}
