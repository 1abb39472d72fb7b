// Numbered file names: parsing, spelling of numbers, and which names belong.
#include <gtest/gtest.h>

#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/run/Errors.h"
#include "vorlant/io/FramePattern.h"

namespace {

using vorlant::FramePattern;

// The width in %04d is a minimum, so 12345 keeps five digits, and "%%" stands for one percent
// sign.
TEST(FramePattern, SpellsNumbersAsPrintfWould) {
    const struct {
        const char* pattern;
        std::int64_t n;
        const char* path;
    } cases[] = {
        {"in/frame_%04d.png", 7, "in/frame_0007.png"},
        {"in/frame_%04d.png", 12345, "in/frame_12345.png"},
        {"f%d.tif", 0, "f0.tif"},
        {"a/b/100%%_%02d.png", 3, "a/b/100%_03.png"},
    };
    for (const auto& c : cases) {
        // Parse may return nothing, so ASSERT stops the test before p is dereferenced.
        const auto p = FramePattern::Parse(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->Path(c.n), c.path);
    }
    EXPECT_EQ(FramePattern::Parse("in/frame_%04d.png")->Folder(), "in");
    EXPECT_EQ(FramePattern::Parse("frame_%04d.png")->Folder(), ".");
}

// A name belongs if spelling its number again gives the same name: frame_07.png holds 7, which
// this pattern writes as 0007.
TEST(FramePattern, OnlyTheOwnSpellingOfANumberBelongs) {
    const auto p = FramePattern::Parse("frame_%04d.png");
    EXPECT_EQ(p->NumberOf("frame_0007.png"), 7);
    EXPECT_EQ(p->NumberOf("frame_12345.png"), 12345);
    EXPECT_FALSE(p->NumberOf("frame_07.png"));
    EXPECT_FALSE(p->NumberOf("frame_00007.png"));
    EXPECT_FALSE(p->NumberOf("frame_000a.png"));
    EXPECT_FALSE(p->NumberOf("frame_0007.png.tmp"));
    EXPECT_FALSE(p->NumberOf("frame_.png"));
}

// A name without a number gives an empty result, while a malformed pattern throws.
TEST(FramePattern, PlainNamesAndMalformedPatterns) {
    EXPECT_FALSE(FramePattern::Parse("still.png"));
    EXPECT_FALSE(FramePattern::Parse("100%%.png"));
    EXPECT_EQ(FramePattern::Literal("100%%.png"), "100%.png");
    // The refused forms include a width without a leading zero, a width of ten, two numbers, and a
    // number in the folder part.
    for (const char* bad : {"f_%s.png", "f_%x.png", "f_%4d.png", "f_%d_%d.png", "d%d/f.png",
                            "f_%010d.png", "f_%.png", "f_%"}) {
        EXPECT_THROW(FramePattern::Parse(bad), vorlant::UsageError) << bad;
    }
}

// The files are made out of order, and f_01.png must not add a second 1. Their content is a mere
// "x", so the names decide.
TEST(FramePattern, ScanFindsTheNumberedFilesInOrder) {
    tooltest::ScratchDir dir;
    for (const char* name : {"f_0003.png", "f_0001.png", "f_0010.png", "f_01.png", "other.png"}) {
        tooltest::WriteFile(dir / name, "x");
    }
    const auto p = FramePattern::Parse(dir / "f_%04d.png");
    EXPECT_EQ(p->Scan(), (std::vector<std::int64_t>{1, 3, 10}));
}

}  // namespace
