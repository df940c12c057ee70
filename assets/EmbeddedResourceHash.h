// The hash by which the embedded catalogue finds a resource name. Shared by the build-time
// generator, which sorts the catalogue by it, and the lookup. Pure function, any thread.
#pragma once

#include <cstdint>

namespace zalmor::assets
{
// h = 31 h + c over the bytes, each byte taken as a signed 8-bit value, modulo 2^32.
constexpr std::uint32_t embeddedResourceHash(const char* name)
{
    std::uint32_t h = 0;
    for (; *name != '\0'; ++name)
        h = 31u * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*name)));
    return h;
}
} // namespace zalmor::assets
