// Stands in front of the C library's allocator, locks and printing calls in
// the test program that links it (rtwatch.h): each call goes on to the C
// library's own, and is counted when the virtual device's clock thread makes
// it inside the stream's callback. The allocator and write go straight on
// to the C library's exported entry points (no lookup, no allocation), so
// that they can be called from anywhere, from the dynamic loader's first
// allocation on.
#include "rtwatch.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/audiohost/virtualdevice.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
ssize_t __write(int, const void *, size_t);
}

namespace {

std::atomic<uint64_t> gAllocs{0}, gFrees{0}, gLocks{0}, gWrites{0};
std::atomic<void *> gFirstAt{nullptr};
std::atomic<const char *> gFirstWhat{nullptr};

inline void count(std::atomic<uint64_t> &n, const char *what, void *at) {
    if (!vdev_inCallback()) return;
    void *none = nullptr;
    if (gFirstAt.compare_exchange_strong(none, at)) gFirstWhat.store(what);
    n.fetch_add(1, std::memory_order_relaxed);
}

#define SX_RT_CALLER __builtin_extract_return_addr(__builtin_return_address(0))

// The locks and the stdio calls that print go on to the C library's own,
// found once.
template <class F>
F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
using tVfprintf = int (*)(FILE *, const char *, va_list);
using tVfprintfChk = int (*)(FILE *, int, const char *, va_list);
using tFputs = int (*)(const char *, FILE *);
using tFwrite = size_t (*)(const void *, size_t, size_t, FILE *);
using tFputc = int (*)(int, FILE *);
using tMutexLock = int (*)(pthread_mutex_t *);
using tRwLock = int (*)(pthread_rwlock_t *);
// Looked up on first use (a library's start-up may print before this
// program's constructors run); the lookup itself may allocate, which is
// why a callback that prints is counted before it.
#define SX_RT_NEXT(type, name)                                            \
    ([] {                                                                 \
        static std::atomic<type> f{nullptr};                              \
        type g = f.load(std::memory_order_acquire);                       \
        if (!g) f.store(g = next<type>(name), std::memory_order_release); \
        return g;                                                         \
    }())
#define gVfprintf SX_RT_NEXT(tVfprintf, "vfprintf")
#define gVfprintfChk SX_RT_NEXT(tVfprintfChk, "__vfprintf_chk")
#define gFputs SX_RT_NEXT(tFputs, "fputs")
#define gFwrite SX_RT_NEXT(tFwrite, "fwrite")
#define gFputc SX_RT_NEXT(tFputc, "fputc")
#define gMutexLock SX_RT_NEXT(tMutexLock, "pthread_mutex_lock")
#define gRdLock SX_RT_NEXT(tRwLock, "pthread_rwlock_rdlock")
#define gWrLock SX_RT_NEXT(tRwLock, "pthread_rwlock_wrlock")

}  // namespace

extern "C" {

tRtWatchCounts sxRtWatchTake() {
    tRtWatchCounts c;
    c.allocs = gAllocs.exchange(0);
    c.frees = gFrees.exchange(0);
    c.locks = gLocks.exchange(0);
    c.writes = gWrites.exchange(0);
    c.firstWhat = gFirstWhat.exchange(nullptr);
    c.firstAt = gFirstAt.exchange(nullptr);
    return c;
}

// The allocator. The C library's other entry points (valloc, pvalloc)
// allocate from the same heap, so a block from them is freed here alike.
void *malloc(size_t n) {
    count(gAllocs, "malloc", SX_RT_CALLER);
    return __libc_malloc(n);
}
void *calloc(size_t k, size_t n) {
    count(gAllocs, "calloc", SX_RT_CALLER);
    return __libc_calloc(k, n);
}
void *realloc(void *p, size_t n) {
    count(gAllocs, "realloc", SX_RT_CALLER);
    return __libc_realloc(p, n);
}
void *memalign(size_t a, size_t n) {
    count(gAllocs, "memalign", SX_RT_CALLER);
    return __libc_memalign(a, n);
}
void *aligned_alloc(size_t a, size_t n) {
    count(gAllocs, "aligned_alloc", SX_RT_CALLER);
    return __libc_memalign(a, n);
}
int posix_memalign(void **p, size_t a, size_t n) {
    count(gAllocs, "posix_memalign", SX_RT_CALLER);
    if (a < sizeof(void *) || (a & (a - 1)) != 0) return EINVAL;
    void *q = __libc_memalign(a, n);
    if (!q) return ENOMEM;
    *p = q;
    return 0;
}
void free(void *p) {
    if (p) count(gFrees, "free", SX_RT_CALLER);
    __libc_free(p);
}

// Locks that wait.
int pthread_mutex_lock(pthread_mutex_t *m) {
    count(gLocks, "pthread_mutex_lock", SX_RT_CALLER);
    return gMutexLock(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t *l) {
    count(gLocks, "pthread_rwlock_rdlock", SX_RT_CALLER);
    return gRdLock(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t *l) {
    count(gLocks, "pthread_rwlock_wrlock", SX_RT_CALLER);
    return gWrLock(l);
}

// Writing and printing.
ssize_t write(int fd, const void *b, size_t n) {
    count(gWrites, "write", SX_RT_CALLER);
    return __write(fd, b, n);
}
int vfprintf(FILE *f, const char *fmt, va_list ap) {
    count(gWrites, "vfprintf", SX_RT_CALLER);
    return gVfprintf(f, fmt, ap);
}
int vprintf(const char *fmt, va_list ap) {
    count(gWrites, "vprintf", SX_RT_CALLER);
    return gVfprintf(stdout, fmt, ap);
}
int fprintf(FILE *f, const char *fmt, ...) {
    count(gWrites, "fprintf", SX_RT_CALLER);
    va_list ap;
    va_start(ap, fmt);
    const int r = gVfprintf(f, fmt, ap);
    va_end(ap);
    return r;
}
int printf(const char *fmt, ...) {
    count(gWrites, "printf", SX_RT_CALLER);
    va_list ap;
    va_start(ap, fmt);
    const int r = gVfprintf(stdout, fmt, ap);
    va_end(ap);
    return r;
}
int __fprintf_chk(FILE *f, int flag, const char *fmt, ...) {
    count(gWrites, "__fprintf_chk", SX_RT_CALLER);
    va_list ap;
    va_start(ap, fmt);
    const int r = gVfprintfChk(f, flag, fmt, ap);
    va_end(ap);
    return r;
}
int __printf_chk(int flag, const char *fmt, ...) {
    count(gWrites, "__printf_chk", SX_RT_CALLER);
    va_list ap;
    va_start(ap, fmt);
    const int r = gVfprintfChk(stdout, flag, fmt, ap);
    va_end(ap);
    return r;
}
int __vfprintf_chk(FILE *f, int flag, const char *fmt, va_list ap) {
    count(gWrites, "__vfprintf_chk", SX_RT_CALLER);
    return gVfprintfChk(f, flag, fmt, ap);
}
int fputs(const char *s, FILE *f) {
    count(gWrites, "fputs", SX_RT_CALLER);
    return gFputs(s, f);
}
int puts(const char *s) {
    count(gWrites, "puts", SX_RT_CALLER);
    const int r = gFputs(s, stdout);
    return r < 0 ? r : gFputc('\n', stdout);
}
size_t fwrite(const void *b, size_t size, size_t n, FILE *f) {
    count(gWrites, "fwrite", SX_RT_CALLER);
    return gFwrite(b, size, n, f);
}
int fputc(int c, FILE *f) {
    count(gWrites, "fputc", SX_RT_CALLER);
    return gFputc(c, f);
}
int putchar(int c) {
    count(gWrites, "putchar", SX_RT_CALLER);
    return gFputc(c, stdout);
}

}  // extern "C"
