#include "platform/LargeArray.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

size_t PageRounded(size_t bytes)
{
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
}  // namespace

void* AllocateLarge(size_t bytes)
{
    // Huge pages are only given for whole aligned stretches of a mapping:
    // the block is mapped with room to spare and cut to an aligned start.
    const size_t keep = PageRounded(bytes);
    const size_t mapped = keep + kHugePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    char* start = static_cast<char*>(p);
    const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(p) % kHugePage) % kHugePage;
    if (lead > 0)
        ::munmap(start, lead);
    start += lead;
    if (mapped - lead > keep)
        ::munmap(start + keep, mapped - lead - keep);
#ifdef MADV_HUGEPAGE
    ::madvise(start, keep, MADV_HUGEPAGE);  // only advice: without it the pages are small
#endif
    return start;
}

void FreeLarge(void* p, size_t bytes) noexcept
{
    if (p)
        ::munmap(p, PageRounded(bytes));
}
