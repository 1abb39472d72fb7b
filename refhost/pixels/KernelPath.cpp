// What the processor runs. The path in force (SetKernelPath,
// CurrentKernelPath, UseAvx2Kernels) is kept with the other pixel settings,
// in PixelSettings.cpp.
#include "refhost/pixels/KernelPath.h"

namespace refhost::pixels {
namespace {

bool DetectAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

}  // namespace

bool ProcessorHasAvx2() {
    static const bool has = DetectAvx2();
    return has;
}

}  // namespace refhost::pixels
