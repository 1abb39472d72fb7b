// The same renders give the same bytes on every platform: a fixed sequence
// of renders through the real module file, for every Transfer value at both
// depths, hashed and compared with one checked-in table (RenderHashes.inc)
// that the Linux and the Windows suites must both match.
//
// After an intended change to the module's or the reference host's pixels,
// regenerate the table from the top of the source tree, then rebuild (the
// run that writes the table still fails against the old one):
//   VORLANT_RENDER_HASHES_OUT=$PWD/tests/crossplatform/RenderHashes.inc
//   build/default/tests/crossplatform/test_crossplatform --gtest_filter='RenderHashes.*'
// (both on one command line).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"

namespace {

struct RenderHash {
    int bits;  // 8 or 16
    TransferMenuValue transfer;
    std::uint64_t hash;
};

const std::vector<RenderHash> kExpected = {
#include "tests/crossplatform/RenderHashes.inc"
};

struct NamedTransfer {
    TransferMenuValue value;
    const char* name;
};

// Every selectable Transfer value, under the names the table uses.
constexpr NamedTransfer kTransfers[] = {
    {kTransferBlend, "kTransferBlend"},
    {kTransferCompositeOver, "kTransferCompositeOver"},
    {kTransferCompositeUnder, "kTransferCompositeUnder"},
    {kTransferScreen, "kTransferScreen"},
    {kTransferAdd, "kTransferAdd"},
    {kTransferSoftLight, "kTransferSoftLight"},
    {kTransferHardLight, "kTransferHardLight"},
    {kTransferLighten, "kTransferLighten"},
    {kTransferDarken, "kTransferDarken"},
    {kTransferMultiply, "kTransferMultiply"},
    {kTransferDifference, "kTransferDifference"},
    {kTransferColor, "kTransferColor"},
    {kTransferOverlay, "kTransferOverlay"},
    {kTransferLuminosity, "kTransferLuminosity"},
    {kTransferBlendClassic, "kTransferBlendClassic"},
    {kTransferCompositeOverClassic, "kTransferCompositeOverClassic"},
    {kTransferCompositeUnderClassic, "kTransferCompositeUnderClassic"},
};

// A generator whose sequence is fixed by its arithmetic alone, unlike the
// standard library's distributions.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Next() {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state_ >> 33);
    }

private:
    std::uint64_t state_;
};

// Random pixels within the world's full scale; one alpha in eight is
// transparent and one opaque, so the compositing's edge cases are reached.
void FillFromLcg(PF_EffectWorld& world, Lcg& lcg) {
    const bool deep = refhost::IsDeep(world);
    const std::uint32_t full = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    auto channel = [&] { return lcg.Next() % (full + 1); };
    auto alpha = [&] {
        const std::uint32_t pick = lcg.Next() % 8;
        return pick == 0 ? 0 : pick == 1 ? full : channel();
    };
    for (A_long y = 0; y < world.height; ++y) {
        for (A_long x = 0; x < world.width; ++x) {
            const std::uint32_t a = alpha(), r = channel(), g = channel(), b = channel();
            if (deep) {
                refhost::Row<PF_Pixel16>(world, y)[x] = {
                    static_cast<A_u_short>(a), static_cast<A_u_short>(r),
                    static_cast<A_u_short>(g), static_cast<A_u_short>(b)};
            } else {
                refhost::Row<PF_Pixel8>(world, y)[x] = {
                    static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                    static_cast<std::uint8_t>(b)};
            }
        }
    }
}

// FNV-1a over the pixels of every row (not the padding), continuing from hash.
std::uint64_t HashPixels(const PF_EffectWorld& world, std::uint64_t hash) {
    const std::size_t used = static_cast<std::size_t>(world.width) * refhost::PixelBytes(world);
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint8_t* row = refhost::RowAddress(world, y);
        for (std::size_t i = 0; i < used; ++i) {
            hash = (hash ^ row[i]) * 0x100000001B3u;
        }
    }
    return hash;
}

// The fixed sequence for one depth and Transfer value, in a session of its
// own: a Copy instance stores frames 0 and 2; a Paste instance renders
// frames 0 to 3 (starting over at time 0 from the current frame, then
// building a trail), its Accumulation lowered before the last frame. Every
// output is hashed, in order.
std::uint64_t RenderSequence(bool deep, TransferMenuValue transfer) {
    constexpr A_long kWidth = 21;  // not a multiple of any vector width
    constexpr A_long kHeight = 6;
    refhost::Session session(refhost::DefaultModulePath());
    auto copy = session.NewInstance();
    auto paste = session.NewInstance();
    session.SetControl(*paste, kParamInstance, kInstancePaste);
    session.SetControl(*paste, kParamTransfer, transfer);
    session.SetControl(*paste, kParamAccumulation, 0xB000);
    session.SetControl(*paste, kParamClearTo, kClearToCurrentFrame);

    Lcg lcg(0x5EED0000u + static_cast<std::uint64_t>(transfer) * 2 + (deep ? 1 : 0));
    std::uint64_t hash = 0xCBF29CE484222325u;
    auto render = [&](refhost::EffectInstance& instance, A_long frame) {
        refhost::OwnedWorld input(kWidth, kHeight, deep);
        refhost::OwnedWorld output(kWidth, kHeight, deep);
        FillFromLcg(*input, lcg);
        FillFromLcg(*output, lcg);  // whatever was there must not show
        const PF_Err err = session.Render(instance, *input, *output, frame);
        EXPECT_EQ(err, PF_Err_NONE) << "frame " << frame << ": " << session.LastMessage();
        hash = HashPixels(*output, hash);
    };
    for (A_long frame = 0; frame < 4; ++frame) {
        if (frame % 2 == 0) {
            render(*copy, frame);
        }
        if (frame == 3) {
            session.SetControl(*paste, kParamAccumulation, 0x4000);
        }
        render(*paste, frame);
    }
    return hash;
}

std::string TableText(const std::vector<RenderHash>& rows) {
    std::ostringstream text;
    text << "// Hashes of the render sequence in RenderHashTest.cpp, one per depth and\n"
            "// Transfer value. Generated by that test (see there how); both the Linux\n"
            "// and the Windows suites must match them.\n";
    for (const RenderHash& row : rows) {
        const char* name = "";
        for (const NamedTransfer& t : kTransfers) {
            if (t.value == row.transfer) name = t.name;
        }
        char hash[32];
        std::snprintf(hash, sizeof hash, "0x%016llX", static_cast<unsigned long long>(row.hash));
        text << "{" << row.bits << ", " << name << ", " << hash << "u},\n";
    }
    return text.str();
}

TEST(RenderHashes, MatchTheTableOnEveryPlatform) {
    std::vector<RenderHash> actual;
    for (const int bits : {8, 16}) {
        for (const NamedTransfer& t : kTransfers) {
            actual.push_back({bits, t.value, RenderSequence(bits == 16, t.value)});
        }
    }

    if (const char* out = std::getenv("VORLANT_RENDER_HASHES_OUT"); out != nullptr && *out) {
        const std::string temporary = std::string(out) + ".tmp";
        {
            std::ofstream file(temporary, std::ios::binary);
            file << TableText(actual);
            ASSERT_TRUE(file.good()) << "cannot write " << temporary;
        }
        std::error_code error;
        std::filesystem::rename(temporary, out, error);
        ASSERT_FALSE(error) << "cannot replace " << out << ": " << error.message();
    }

    for (const RenderHash& row : actual) {
        const RenderHash* expected = nullptr;
        for (const RenderHash& e : kExpected) {
            if (e.bits == row.bits && e.transfer == row.transfer) expected = &e;
        }
        const std::string what = std::to_string(row.bits) + "-bit, Transfer " +
                                 std::to_string(static_cast<int>(row.transfer));
        if (expected == nullptr) {
            ADD_FAILURE() << what << ": no hash in the table";
            continue;
        }
        EXPECT_EQ(expected->hash, row.hash) << what << ": the pixels differ from the table";
    }
    EXPECT_EQ(kExpected.size(), actual.size()) << "the table has rows that no render makes";
}

}  // namespace
