// How the benchmark files register their cases: one name per case,
// "<group>/<operation>/<depth>/<width>x<height>/<threads>", wall-clock time
// (an operation on several threads is measured by when it ends), and the
// sizes and thread counts every group is measured at.
#ifndef VORLANT_BENCH_REGISTRY_H
#define VORLANT_BENCH_REGISTRY_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/Frames.h"

namespace bench {

// 1920x1080 and 3840x2160 in the given depth.
std::vector<FrameSize> SizesOf(bool deep);
// Both depths, both sizes.
std::vector<FrameSize> AllSizes();

// 1, and one per hardware thread when that is more.
std::vector<int> ThreadCounts();

std::string CaseName(const std::string& group, const std::string& operation,
                     const FrameSize& size, int threads);

// Registers a case. body runs with the reference host's pixel threads set
// to threads, and restores a single thread afterwards.
void Register(const std::string& name, int threads,
              std::function<void(benchmark::State&)> body);

// The groups.
void RegisterReferences();
void RegisterHostOperations();
void RegisterModulePasses();
void RegisterRenders();
void RegisterPeers();  // pixman's operators, single thread, 8-bit

}  // namespace bench

#endif
