// The kernel paths that run different kernels on this processor, for the
// tests that compare every vector table with the general kernels.
#ifndef VORLANT_TESTS_REFHOST_PIXELS_KERNEL_PATHS_H
#define VORLANT_TESTS_REFHOST_PIXELS_KERNEL_PATHS_H

#include <vector>

#include "refhost/pixels/KernelPath.h"

namespace refhost::test {

// The vector paths: none without AVX2; kFastest; and where kFastest is
// AVX-512, kAvx2 as well.
inline std::vector<pixels::KernelPath> VectorPaths() {
    std::vector<pixels::KernelPath> paths;
    if (pixels::ProcessorHasAvx2()) {
        paths.push_back(pixels::KernelPath::kFastest);
    }
    if (pixels::ProcessorHasAvx512()) {
        paths.push_back(pixels::KernelPath::kAvx2);
    }
    return paths;
}

// The vector paths and the general one.
inline std::vector<pixels::KernelPath> DistinctPaths() {
    std::vector<pixels::KernelPath> paths = VectorPaths();
    paths.push_back(pixels::KernelPath::kGeneral);
    return paths;
}

inline const char* PathName(pixels::KernelPath path) {
    switch (path) {
        case pixels::KernelPath::kFastest: return pixels::ProcessorHasAvx512() ? "AVX-512" : "AVX2";
        case pixels::KernelPath::kAvx2: return "AVX2";
        case pixels::KernelPath::kGeneral: return "general";
    }
    return "?";
}

}  // namespace refhost::test

#endif
