#include "processor/RegularFile.h"

#include <algorithm>
#include <cerrno>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace zalmor
{
bool isRegularFileOfAtMost (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0
        && static_cast<juce::int64> (info.st_size) <= maxBytes;
#else
    return file.existsAsFile() && file.getSize() <= maxBytes;
#endif
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    // The check keeps devices from being opened at all; a file swapped for something else after it
    // is caught again on the open descriptor.
    if (maxBytes < 0 || ! isRegularFileOfAtMost (file, maxBytes))
        return std::nullopt;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    struct stat info {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        // Room for the size the file has now plus one byte, which tells a file that grew; a file
        // that keeps growing is followed up to one byte past the bound.
        const auto limit = static_cast<size_t> (maxBytes) + 1;
        juce::MemoryBlock bytes (std::min (limit, static_cast<size_t> (info.st_size) + 1));
        size_t total = 0;
        for (;;)
        {
            if (total == bytes.getSize())
            {
                if (total >= limit)
                    break;
                bytes.setSize (limit);
            }
            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            if (got == 0)
            {
                bytes.setSize (total);
                result = std::move (bytes);
                break;
            }
            total += static_cast<size_t> (got);
        }
    }
    ::close (fd);
    return result;
#else
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || static_cast<juce::int64> (bytes.getSize()) > maxBytes)
        return std::nullopt;
    return bytes;
#endif
}
} // namespace zalmor
