#include "refhost/pixels/KernelPath.h"

#include <atomic>

namespace refhost::pixels {
namespace {

std::atomic<bool> g_general{false};

bool DetectAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

}  // namespace

void SetKernelPath(KernelPath path) { g_general.store(path == KernelPath::kGeneral); }

KernelPath CurrentKernelPath() {
    return g_general.load() ? KernelPath::kGeneral : KernelPath::kFastest;
}

bool ProcessorHasAvx2() {
    static const bool has = DetectAvx2();
    return has;
}

bool UseAvx2Kernels() { return !g_general.load() && ProcessorHasAvx2(); }

}  // namespace refhost::pixels
