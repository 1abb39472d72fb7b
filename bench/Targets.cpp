#include "bench/Targets.h"

#include <cstdio>

namespace bench {
namespace {

std::string Name(const std::string& group, const std::string& op, bool deep, const char* size,
                 int threads) {
    return group + "/" + op + "/" + (deep ? "16/" : "8/") + size + "/" + std::to_string(threads);
}

const char* const kModesNearMemory[] = {"in_front", "behind",  "add",        "screen",
                                        "multiply", "darken",  "lighten",    "difference",
                                        "overlay",  "hard_light"};
const char* const kModesHeavy[] = {"soft_light", "color", "luminosity"};

struct Op {
    std::string group;
    std::string op;
    std::string reference;  // the reference operation
    double single_limit;    // single thread, 8-bit, against the reference
    bool host;              // one of the host's operations (also measured on all cores)
};

std::vector<Op> Operations() {
    std::vector<Op> ops = {
        {"host", "copy", "memcpy", 1.2, true},
        {"host", "fill", "memset", 1.2, true},
        {"host", "blend", "R2W1", 1.5, true},
        {"module", "classic_blend", "R2W2", 1.5, false},
        {"module", "classic_over", "R2W2", 3.0, false},
        {"module", "classic_under", "R2W2", 3.0, false},
    };
    for (const char* opacity : {"_o255", "_o128"}) {
        for (const char* mode : kModesNearMemory)
            ops.push_back({"host", std::string("transfer_") + mode + opacity, "R2W1", 3.0, true});
        for (const char* mode : kModesHeavy)
            ops.push_back({"host", std::string("transfer_") + mode + opacity, "R2W1", 8.0, true});
    }
    return ops;
}

}  // namespace

std::vector<Target> AllTargets(int all_threads) {
    std::vector<Target> targets;
    const std::vector<Op> ops = Operations();
    for (const char* size : {"1920x1080", "3840x2160"}) {
        for (const Op& op : ops) {
            targets.push_back({Name(op.group, op.op, false, size, 1),
                               Name("ref", op.reference, false, size, 1), op.single_limit});
        }
        for (const Op& op : ops) {
            targets.push_back({Name(op.group, op.op, true, size, 1),
                               Name(op.group, op.op, false, size, 1), 2.2});
        }
    }
    if (all_threads > 1) {
        for (const bool deep : {false, true}) {
            for (const Op& op : ops) {
                if (!op.host) continue;
                targets.push_back({Name(op.group, op.op, deep, "3840x2160", all_threads),
                                   Name("ref", op.reference, deep, "3840x2160", all_threads), 1.5});
            }
        }
    }
    return targets;
}

int PrintTargets(const std::vector<Target>& targets, const std::map<std::string, double>& times) {
    int checked = 0;
    int missed = 0;
    std::printf("\nTargets: median wall-clock time of a case over that of its reference\n");
    std::printf("%-44s %-30s %7s %6s\n", "case", "reference", "ratio", "limit");
    for (const Target& t : targets) {
        const auto a = times.find(t.name);
        const auto b = times.find(t.reference);
        if (a == times.end() || b == times.end() || !(b->second > 0.0)) continue;
        const double ratio = a->second / b->second;
        const bool met = ratio <= t.limit;
        ++checked;
        missed += met ? 0 : 1;
        std::printf("%-44s %-30s %7.2f %6.2f  %s\n", t.name.c_str(), t.reference.c_str(), ratio,
                    t.limit, met ? "met" : "MISSED");
    }
    std::printf("%d of %d targets met\n", checked - missed, checked);
    return missed;
}

}  // namespace bench
