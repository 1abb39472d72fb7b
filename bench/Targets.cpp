#include "bench/Targets.h"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

std::string Name(const std::string& group, const std::string& op, bool deep, const char* size,
                 int threads) {
    return group + "/" + op + "/" + (deep ? "16/" : "8/") + size + "/" + std::to_string(threads);
}

// A transfer mode and what its single-thread 8-bit time is measured
// against: the in-place reference (limit 1.6, 2.5 for soft light and the
// non-separable modes), or for in front and behind, whose straight-alpha
// source-over is what pixman's premultiplied OVER does, pixman's OVER at the
// same opacity (limit 1.2).
struct Mode {
    const char* name;
    bool heavy;      // soft light and the non-separable modes
    bool over_peer;  // measured against pixman's OVER
};

constexpr Mode kModes[] = {
    {"in_front", false, true},     {"behind", false, true},      {"add", false, false},
    {"screen", false, false},      {"multiply", false, false},   {"darken", false, false},
    {"lighten", false, false},     {"difference", false, false}, {"overlay", false, false},
    {"hard_light", false, false},  {"soft_light", true, false},  {"color", true, false},
    {"luminosity", true, false},
};

struct Op {
    std::string group;
    std::string op;
    std::string reference;  // the reference operation
    double single_limit;    // single thread, 8-bit, against the reference
    bool host;              // one of the host's operations (also measured on all cores)
    std::string reference_group = "ref";
};

// transfer_rect and blend_in_place write into one of their sources, so
// their limit is the in-place reference; blend into a third frame keeps
// R2W1.
std::vector<Op> Operations() {
    std::vector<Op> ops = {
        {"host", "copy", "memcpy", 1.2, true},
        {"host", "fill", "memset", 1.2, true},
        {"host", "blend", "R2W1", 1.5, true},
        {"host", "blend_in_place", "R2W1_in_place", 1.2, true},
        {"module", "classic_blend", "R2W2", 1.5, false},
        {"module", "classic_over", "R2W2", 3.0, false},
        {"module", "classic_under", "R2W2", 3.0, false},
    };
    for (const char* opacity : {"_o255", "_o128"}) {
        for (const Mode& mode : kModes) {
            const std::string name = std::string("transfer_") + mode.name + opacity;
            if (mode.over_peer) {
                ops.push_back({"host", name, std::string("pixman_over") + opacity, 1.2, true,
                               "peer"});
            } else {
                ops.push_back({"host", name, "R2W1_in_place", mode.heavy ? 2.5 : 1.6, true});
            }
        }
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
                               Name(op.reference_group, op.reference, false, size, 1),
                               op.single_limit});
        }
        for (const Op& op : ops) {
            targets.push_back({Name(op.group, op.op, true, size, 1),
                               Name(op.group, op.op, false, size, 1), 2.0});
        }
    }
    if (all_threads > 1) {
        for (const bool deep : {false, true}) {
            for (const Op& op : ops) {
                if (!op.host) continue;
                // pixman runs on one thread: in front and behind are held
                // to the in-place reference here, as every other mode.
                const std::string reference =
                    op.reference_group == "ref" ? op.reference : "R2W1_in_place";
                targets.push_back({Name(op.group, op.op, deep, "3840x2160", all_threads),
                                   Name("ref", reference, deep, "3840x2160", all_threads), 1.2});
            }
        }
    }
    return targets;
}

int PrintTargets(const std::vector<Target>& targets, const std::map<std::string, double>& times) {
    std::size_t name_width = 4;
    std::size_t reference_width = 9;
    for (const Target& t : targets) {
        name_width = std::max(name_width, t.name.size());
        reference_width = std::max(reference_width, t.reference.size());
    }
    const int nw = static_cast<int>(name_width);
    const int rw = static_cast<int>(reference_width);
    int checked = 0;
    int missed = 0;
    std::printf("\nTargets: median wall-clock time of a case over that of its reference\n");
    std::printf("%-*s %-*s %7s %6s\n", nw, "case", rw, "reference", "ratio", "limit");
    for (const Target& t : targets) {
        const auto a = times.find(t.name);
        const auto b = times.find(t.reference);
        if (a == times.end() || b == times.end() || !(b->second > 0.0)) continue;
        const double ratio = a->second / b->second;
        const bool met = ratio <= t.limit;
        ++checked;
        missed += met ? 0 : 1;
        std::printf("%-*s %-*s %7.2f %6.2f  %s\n", nw, t.name.c_str(), rw, t.reference.c_str(),
                    ratio, t.limit, met ? "met" : "MISSED");
    }
    std::printf("%d of %d targets met\n", checked - missed, checked);
    return missed;
}

}  // namespace bench
