// What the processor runs. The path in force (SetKernelPath,
// CurrentKernelPath, UseAvx2Kernels, UseAvx512Kernels) is kept with the other pixel settings,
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

bool DetectAvx512() {
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

}  // namespace

bool ProcessorHasAvx512() {
    static const bool has = ProcessorHasAvx2() && DetectAvx512();
    return has;
}

bool ProcessorHasAvx2() {
    static const bool has = DetectAvx2();
    return has;
}

}  // namespace refhost::pixels
