#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/alignedalloc.h"

namespace {

// Pages of [p, p + size) the kernel holds in memory.
size_t residentPages(const void *p, size_t size) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size + page - 1) & ~(page - 1);
    std::vector<unsigned char> in((end - begin) / page);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, in.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

// The process's mapped size in bytes, as the kernel counts it.
uint64_t mappedBytes() {
    unsigned long long pages = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int got = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    return got == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The address sanitizer keeps freed blocks in a quarantine (256 MB by
// default) before it gives them back; this empties it. Weak, and asked for
// at run time: the test's own code may be compiled without the sanitizer
// and linked into the sanitizer build.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
// Present only in a program linked with the address sanitizer.
extern "C" int __asan_address_is_poisoned(void const volatile *address) __attribute__((weak));
extern "C" void *__asan_region_is_poisoned(void *begin, size_t size) __attribute__((weak));

// Writes n bytes through the C library's memset, which the sanitizer checks
// even where the caller's own code is compiled without it.
void fill(void *p, size_t n) {
    void *(*volatile set)(void *, int, size_t) = std::memset;
    set(p, 0xAB, n);
}

}  // namespace

TEST(AlignedAlloc, BlocksAreAlignedAndWhole) {
    for (uint64_t align : {1u, 4u, 8u, 16u, 32u, 4096u}) {
        for (uint64_t size : {0u, 1u, 7u, 4096u}) {
            void *p = _aligned_malloc(size, align);
            ASSERT_NE(p, nullptr);
            uintptr_t a = reinterpret_cast<uintptr_t>(p);
            EXPECT_EQ(a % align, 0u) << align;
            // The allocator's own pointer sits in front of the block.
            uintptr_t raw;
            std::memcpy(&raw, reinterpret_cast<char *>(p) - 8, sizeof raw);
            EXPECT_GE(a, raw + 8);
            EXPECT_LT(a, raw + 8 + align);
            if (align == 1) {
                EXPECT_EQ(a, raw + 8);
            }
            std::memset(p, 0xAB, size);  // the whole block is usable
            _aligned_free(p);
        }
    }
    _aligned_free(nullptr);
    EXPECT_EQ(_aligned_malloc(UINT64_MAX - 4, 16), nullptr);
}

TEST(AlignedAlloc, ZeroedBlocks) {
    // Small blocks come from reused heap memory, large ones straight from
    // the system: both must read as zero and go back through _aligned_free.
    for (uint64_t size : {uint64_t{24}, uint64_t{4096}, uint64_t{3} << 20}) {
        void *dirty = _aligned_malloc(size, 16);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xAB, size);
        _aligned_free(dirty);
        auto *p = static_cast<uint8_t *>(_aligned_calloc(size, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        uint64_t nonZero = 0;
        for (uint64_t i = 0; i < size; ++i) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u) << size;
        _aligned_free(p);
    }
    EXPECT_EQ(_aligned_calloc(UINT64_MAX - 4, 16), nullptr);
}

TEST(AlignedAlloc, LargeZeroedBlocksStayOutOfMemoryUntilWritten) {
    // A program that has freed large blocks makes the C library raise its
    // threshold and serve the next ones from its heap, clearing each page.
    for (int i = 0; i < 4; ++i) {
        void *big = std::malloc(size_t{8} << 20);
        ASSERT_NE(big, nullptr);
        std::memset(big, 0xAB, size_t{8} << 20);
        std::free(big);
    }
    for (uint64_t align : {uint64_t{16}, uint64_t{64}, uint64_t{8192}}) {
        const size_t size = size_t{1} << 20;  // 256 pages
        auto *p = static_cast<uint8_t *>(_aligned_calloc(size, align));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        // At most the page holding the allocator's own words.
        EXPECT_LE(residentPages(p, size), 1u) << align;
        p[size / 2] = 1;
        p[size - 1] = 2;
        EXPECT_LE(residentPages(p, size), 3u) << align;
        uint64_t nonZero = 0;
        for (size_t i = 0; i < size; ++i) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 2u);
        _aligned_free(p);
    }
}

TEST(AlignedAlloc, FreedLargeBlocksGoBackToTheSystem) {
    // An overview or a conversion buffer of tens of megabytes is made and
    // freed again and again: a block that is not given back piles up in the
    // process's address space. Both kinds, zeroed (mapped by the allocator
    // itself) and plain, each touched at both ends.
    const uint64_t size = uint64_t{64} << 20;
    const int cycles = 8;
    for (bool zeroed : {true, false}) {
        const uint64_t before = mappedBytes();
        ASSERT_GT(before, 0u);
        for (int i = 0; i < cycles; ++i) {
            auto *p = static_cast<uint8_t *>(zeroed ? _aligned_calloc(size, 64) : _aligned_malloc(size, 64));
            ASSERT_NE(p, nullptr);
            p[0] = 1;
            p[size - 1] = 1;
            _aligned_free(p);
        }
        if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
        const uint64_t after = mappedBytes();
        // All but at most one block's worth is back; a leak leaves all 8.
        EXPECT_LT(after, before + size) << (zeroed ? "zeroed" : "plain") << ": " << (after - before) / (1 << 20)
                                        << " MiB more mapped after " << cycles << " cycles of " << (size >> 20)
                                        << " MiB";
    }
}

TEST(AlignedAlloc, OwningBufferIsAlignedAndRefusesOverflowingCounts) {
    tAlignedBuffer<double> b = alignedBuffer<double>(1000, 64);
    ASSERT_TRUE(b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 64, 0u);
    for (int i = 0; i < 1000; ++i) b[i] = i;  // every element is usable
    EXPECT_EQ(b[999], 999.0);
    // A count whose byte size does not fit in 64 bits never reaches the
    // allocator as a wrapped, small size.
    EXPECT_FALSE(alignedBuffer<double>(UINT64_MAX / 4, 16));
    EXPECT_FALSE(alignedBuffer<uint8_t>(UINT64_MAX - 4, 16));
}

TEST(AlignedAlloc, AnOverrunByOneByteIsReportedUnderTheAddressSanitizer) {
    if (!__asan_address_is_poisoned || !__asan_region_is_poisoned)
        GTEST_SKIP() << "built without the address sanitizer";
    // The allocation holds spare bytes behind every block (up to alignment
    // + 7): each block is addressable to its last byte and no further,
    // plain and zeroed, small and large, at every alignment.
    for (bool zeroed : {false, true}) {
        for (uint64_t align : {uint64_t{1}, uint64_t{8}, uint64_t{16}, uint64_t{64}, uint64_t{4096}}) {
            for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{13}, uint64_t{100}, uint64_t{200000}}) {
                auto *p = static_cast<uint8_t *>(zeroed ? _aligned_calloc(size, align) : _aligned_malloc(size, align));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(__asan_region_is_poisoned(p, size), nullptr) << zeroed << " " << align << " " << size;
                EXPECT_TRUE(__asan_address_is_poisoned(p + size)) << zeroed << " " << align << " " << size;
                _aligned_free(p);
            }
        }
    }
    // And a write one byte past the end is reported as it happens.
    struct Case {
        bool zeroed;
        uint64_t size, align;
    };
    for (const Case &c : {Case{false, 13, 16}, Case{true, 100, 4096}}) {
        EXPECT_DEATH(
            {
                void *p = c.zeroed ? _aligned_calloc(c.size, c.align) : _aligned_malloc(c.size, c.align);
                fill(p, c.size + 1);
                _aligned_free(p);
            },
            "AddressSanitizer")
            << c.zeroed << " " << c.size << " " << c.align;
    }
}
