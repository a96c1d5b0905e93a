// Feeds arbitrary bytes to the version reader as if they were a file.
#include "engine/VersionInfo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = GetVersionTextFromBuffer(data, size);
    // Each UTF-16 unit of the file becomes at most 3 bytes of UTF-8.
    if (text.size() > size * 3 / 2)
        std::abort();
    return 0;
}
