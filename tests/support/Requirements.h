#pragma once

// What a test may find missing outside the build: the reference data beside the checkout, a tool, a
// Python module. On a developer's machine such a test skips; where every test must run (the build's
// ZALMOR_REQUIRE_SHARED option, which .ci/run sets, or CI=true in the environment) it fails instead.
//
//     if (! std::filesystem::exists (path))
//         ZALMOR_REQUIREMENT_MISSING << "no shared model data at " << path;

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace zalmor::testing
{
inline bool everythingRequired() noexcept
{
#if ZALMOR_REQUIRE_SHARED
    return true;
#else
    const char* ci = std::getenv ("CI");
    return ci != nullptr && std::strcmp (ci, "true") == 0;
#endif
}

inline ::testing::TestPartResult::Type missingRequirementResult() noexcept
{
    return everythingRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}
} // namespace zalmor::testing

// Ends the test, as GTEST_SKIP() or FAIL() would, with the message streamed into it.
#define ZALMOR_REQUIREMENT_MISSING \
    return GTEST_MESSAGE_AT_ (__FILE__, __LINE__, "Missing from outside the build", \
                              ::zalmor::testing::missingRequirementResult())
