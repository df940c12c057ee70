/*
 * Combines a build switch, a CPU check made once and an environment veto read afresh on each
 * choice.
 */
#include "dsp/CircuitForms.h"

#include <cstdlib>

namespace zalmor::dsp::circuit_forms
{
bool hasWideForm() noexcept
{
#if defined(ZALMOR_WIDE_CIRCUITS)
    static const bool usable = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                               && __builtin_cpu_supports ("avx512dq");
    return usable;
#else
    return false;
#endif
}

bool chooseWideForm() noexcept
{
    const char* forced = std::getenv ("ZALMOR_BASELINE_KERNELS");
    // Only the first character counts: "10" also forces the baseline, "0" or an empty value does
    // not.
    return hasWideForm() && ! (forced != nullptr && forced[0] == '1');
}
} // namespace zalmor::dsp::circuit_forms
