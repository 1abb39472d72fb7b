// The performance targets, as ratios of one case's median wall-clock time
// to another's in the same run, and the summary printed after the run.
#ifndef VORLANT_BENCH_TARGETS_H
#define VORLANT_BENCH_TARGETS_H

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Target {
    std::string name;       // the case measured
    std::string reference;  // the case it is measured against
    double limit;           // the largest ratio that meets the target
};

// Every target, for a machine with all_threads hardware threads.
std::vector<Target> AllTargets(int all_threads);

// Prints one line per target whose two cases both ran (times are medians by
// case name), and how many were met. Returns the number missed.
int PrintTargets(const std::vector<Target>& targets, const std::map<std::string, double>& times);

}  // namespace bench

#endif
