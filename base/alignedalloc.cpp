#include "base/alignedalloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// The sanitizer runtime's; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace {

// From this size on a zero-filled block is mapped from the system itself.
// The C library would do the same for a fresh large block, but once a
// program has freed a few large blocks it raises its own threshold and then
// serves them from its heap, clearing every page: a ring or an overview
// buffer that is never written would be resident all the same.
constexpr uint64_t kSystemZeroBytes = 128 * 1024;

// The 8 bytes in front of a block hold the allocator's pointer; a mapped
// block's pointer has its low bit set (the C library's are at least 8-byte
// aligned) and the 8 bytes before that hold the mapping's length.
constexpr uintptr_t kMappedTag = 1;

void *placeBlock(uintptr_t raw, uint64_t alignment, uintptr_t tag) {
    uintptr_t p = raw + 8 + (tag ? 8 : 0);
    p = (p + (alignment - 1)) & ~static_cast<uintptr_t>(alignment - 1);
    void *block = reinterpret_cast<void *>(p);
    const uintptr_t word = raw | tag;
    std::memcpy(reinterpret_cast<char *>(block) - 8, &word, sizeof word);
    return block;
}

// A heap block of size bytes placed in an allocation of total bytes at raw.
// Under the address sanitizer the spare bytes behind the block (up to
// alignment + 7) are marked unaddressable, so that an overrun by a single
// byte is reported as the sanitizer reports one past any other block;
// _aligned_free marks them addressable again before the allocation goes
// back.
void *placeHeapBlock(void *raw, uint64_t size, uint64_t alignment, uint64_t total) {
    void *block = placeBlock(reinterpret_cast<uintptr_t>(raw), alignment, 0);
#if defined(__SANITIZE_ADDRESS__)
    char *end = static_cast<char *>(block) + size;
    ASAN_POISON_MEMORY_REGION(end, static_cast<size_t>(static_cast<char *>(raw) + total - end));
#else
    (void)size;
    (void)total;
#endif
    return block;
}

#if defined(__SANITIZE_ADDRESS__)
// Where the spare bytes that placeHeapBlock marked begin, in an allocation
// that ends at rawEnd: the block before them is addressable and they are
// not, so a binary search over the block finds their start. Only they are
// marked addressable again on the way back: marking the whole allocation
// rewrote the sanitizer's marks of every byte of it (an eighth of its size)
// on every free of a large block, which the sanitizer itself then marks as
// freed memory as a whole.
char *spareStart(char *block, char *rawEnd) {
    char *lo = block, *hi = rawEnd;  // [hi, rawEnd) is unaddressable
    while (lo < hi) {
        char *mid = lo + (hi - lo) / 2;
        if (__asan_address_is_poisoned(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return hi;
}
#endif

#if !defined(__SANITIZE_ADDRESS__)
void *mapZeroed(uint64_t size, uint64_t alignment) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t wanted = size + alignment + 15;
    const uint64_t length = (wanted + page - 1) / page * page;
    void *raw = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    void *block = placeBlock(reinterpret_cast<uintptr_t>(raw), alignment, kMappedTag);
    std::memcpy(reinterpret_cast<char *>(block) - 16, &length, sizeof length);
    return block;
}
#endif

}  // namespace

void *_aligned_malloc(uint64_t size, uint64_t alignment) {
    if (alignment == 0) alignment = 1;
    // size + alignment + 15 cannot wrap for any block the system could give.
    if (size > UINT64_MAX - alignment - 16) return nullptr;
    const uint64_t total = size + alignment + 7;
    void *raw = std::malloc(static_cast<size_t>(total));
    if (!raw) return nullptr;
    return placeHeapBlock(raw, size, alignment, total);
}

void *_aligned_calloc(uint64_t size, uint64_t alignment) {
    if (alignment == 0) alignment = 1;
    if (size > UINT64_MAX - alignment - 16) return nullptr;
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer its own allocator already maps large
    // zeroed blocks fresh, and keeps them in its leak and bounds checks.
    if (size >= kSystemZeroBytes) return mapZeroed(size, alignment);
#endif
    const uint64_t total = size + alignment + 7;
    void *raw = std::calloc(1, static_cast<size_t>(total));
    if (!raw) return nullptr;
    return placeHeapBlock(raw, size, alignment, total);
}

void _aligned_free(void *block) {
    if (!block) return;
    uintptr_t word;
    std::memcpy(&word, reinterpret_cast<char *>(block) - 8, sizeof word);
    if (word & kMappedTag) {
        uint64_t length;
        std::memcpy(&length, reinterpret_cast<char *>(block) - 16, sizeof length);
        munmap(reinterpret_cast<void *>(word & ~kMappedTag), static_cast<size_t>(length));
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    char *raw = reinterpret_cast<char *>(word);
    char *rawEnd = raw + __sanitizer_get_allocated_size(raw);
    char *spare = spareStart(static_cast<char *>(block), rawEnd);
    ASAN_UNPOISON_MEMORY_REGION(spare, static_cast<size_t>(rawEnd - spare));
#endif
    std::free(reinterpret_cast<void *>(word));
}
