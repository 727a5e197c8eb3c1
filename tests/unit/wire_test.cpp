// What kelvo-mpi's ranks send one another: each kind of message decodes to
// what was encoded, and any message cut short, run on or counting more than
// it holds fails; what a rank found keeps the first notes and counts the
// rest by tree; and the bounds a site sets.
#include "mpi/bounds.hpp"
#include "mpi/wire.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds what a rank found with one note per order. The last number of an order also names its
// note's path, so {1, 4, 0} gives "/t/0" and no order may be empty. The second number of the
// orders used here is 1 or 4, matching the positions of the two trees.
Walk_Found Found_With_Notes(std::vector<std::vector<std::uint64_t>> orders)
{
    Walk_Found found;
    found.first_left = 9;
    found.trees = {{1, "a", 10, 2, 3}, {4, "b", 0, 1, 0}};
    for (auto& order : orders)
        found.notes.push_back({order, {true, "/t/" + std::to_string(order.back()), 13}});
    return found;
}

std::vector<Shared_Dir> Some_Dirs()
{
    std::vector<Shared_Dir> dirs;
    dirs.push_back({{"a", "b"}, {1, 7}});
    // The length 7 is needed: the text starts with a zero byte, and without a length the string
    // would end there, empty.
    dirs.push_back({{"c"}, {3}, std::string("\0\1batch", 7), 5});
    return dirs;
}

// The decoder hides its type behind a function, so one loop can try messages of different types.
struct Kind {
    const char* name;
    Bytes bytes;
    std::function<bool(const Bytes&)> decodes;
};

template <typename Type>
std::function<bool(const Bytes&)> Decodes_As()
{
    return [](const Bytes& bytes) {
        Type value;
        return Decode(bytes, value);
    };
}

std::vector<Kind> Kinds()
{
    // The bounds in "go" must be in range, or even the whole message would fail to decode. "found"
    // is encoded from a Walk_Found but decoded as a Rank_Found, which also holds the counts of
    // notes left out.
    return {
        {"start", Encode(Start_Facts{0, "/lustre/p", 3, 11, 12, 13}), Decodes_As<Start_Facts>()},
        {"go", Encode(Go{true, {3, 6}}), Decodes_As<Go>()},
        {"load", Encode(Rank_Load{{5, 2, true, 8, false, 99}, 4}), Decodes_As<Rank_Load>()},
        {"dirs", Encode(Some_Dirs()), Decodes_As<std::vector<Shared_Dir>>()},
        {"number", Encode(Number{42}), Decodes_As<Number>()},
        {"found", Encode(Found_With_Notes({{1, 1, 2}, {1, 4, 0}})), Decodes_As<Rank_Found>()},
    };
}

TEST(Wire, EveryKindDecodesWholeAndFailsCutShortOrRunOn)
{
    for (const Kind& kind : Kinds()) {
        EXPECT_TRUE(kind.decodes(kind.bytes)) << kind.name;
        // Starts at length 0, so the empty message must fail too.
        for (std::size_t length = 0; length < kind.bytes.size(); ++length)
            EXPECT_FALSE(kind.decodes(Bytes(kind.bytes.begin(), kind.bytes.begin() + length)))
                << kind.name << " cut to " << length;
        Bytes longer = kind.bytes;
        longer.push_back('\0');
        EXPECT_FALSE(kind.decodes(longer)) << kind.name << " with a byte more";
    }
}

TEST(Wire, ACountPastTheBytesFails)
{
    // The message is a count with no dirs behind it. The large counts catch a size check that
    // wraps: 2^60 times 16 bytes is 0 in 64 bits.
    for (std::uint64_t count : {std::uint64_t{1}, std::uint64_t{1} << 60, ~std::uint64_t{0}}) {
        Bytes bytes(8);
        std::memcpy(bytes.data(), &count, sizeof count);
        std::vector<Shared_Dir> dirs;
        EXPECT_FALSE(Decode(bytes, dirs)) << count;
        EXPECT_TRUE(dirs.empty());
    }
}

TEST(Wire, WhatWasSentComesBack)
{
    std::vector<Shared_Dir> dirs;
    ASSERT_TRUE(Decode(Encode(Some_Dirs()), dirs));
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(dirs[0].positions, (std::vector<std::uint64_t>{1, 7}));
    EXPECT_EQ(dirs[1].batch, std::string("\0\1batch", 7));
    EXPECT_EQ(dirs[1].batch_position, 5u);

    Start_Facts facts;
    ASSERT_TRUE(Decode(Encode(Start_Facts{2, "/p", 3, 11, 12, 13}), facts));
    EXPECT_EQ(facts.error, 2);
    EXPECT_EQ(facts.path, "/p");
    EXPECT_EQ(facts.inodes, 13u);

    Go go;
    ASSERT_TRUE(Decode(Encode(Go{true, {3, 600}}), go));
    EXPECT_TRUE(go.walk);
    EXPECT_EQ(go.bounds.answer, 3);
    EXPECT_EQ(go.bounds.file_system, 600);
    // Bounds are checked on decoding as well: 0 and one past the most are refused, though the
    // bytes are well formed.
    EXPECT_FALSE(Decode(Encode(Go{true, {0, 600}}), go));
    EXPECT_FALSE(Decode(Encode(Go{true, {3, most_bound_seconds + 1}}), go));
}

// 25 notes, shuffled, in trees 1 and 4: the first 20 in the walk's order go,
// the 5 after them are counted in their trees.
TEST(Wire, AFoundKeepsTheFirstNotesAndCountsTheRest)
{
    std::vector<std::vector<std::uint64_t>> orders;
    // 7 and 25 share no factor, so the last numbers are 0 to 24, each once. Tree 1 gets 18 notes
    // and tree 4 gets 7.
    for (std::uint64_t i = 0; i < 25; ++i)
        orders.push_back({1, i < 18 ? 1u : 4u, (i * 7) % 25});
    // Moves the very first note, {1, 1, 0}, to the end, so keeping the first 20 as they arrive
    // would lose it.
    std::swap(orders[0], orders[24]);
    Rank_Found found;
    ASSERT_TRUE(Decode(Encode(Found_With_Notes(orders)), found));
    EXPECT_EQ(found.found.first_left, 9u);
    ASSERT_EQ(found.found.trees.size(), 2u);
    EXPECT_EQ(found.found.trees[0].name, "a");
    EXPECT_EQ(found.found.trees[0].files, 3u);
    ASSERT_EQ(found.found.notes.size(), 20u);
    for (std::size_t i = 1; i < 20; ++i)
        EXPECT_LT(found.found.notes[i - 1].order, found.found.notes[i].order);
    // Tree 1's 18 notes fill 0 to 17, which leaves two places for tree 4.
    EXPECT_EQ(found.found.notes[17].order[1], 1u);
    EXPECT_EQ(found.found.notes[19].order[1], 4u);
    EXPECT_EQ(found.found.notes[0].note.path, "/t/0");
    // Tree 1 lost nothing and so has no entry; tree 4 lost 7 - 2 = 5.
    ASSERT_EQ(found.cut.size(), 1u);
    EXPECT_EQ(found.cut[0].position, 4u);
    EXPECT_EQ(found.cut[0].count, 5u);
}

TEST(Bounds, AsSet)
{
    struct Case {
        const char* text;
        bool read;
        int answer, file_system;
    };
    // Unset text is no error and leaves 10 and 100, while empty text fails. A lone number sets the
    // answer bound alone, and "010" is ten, not octal eight.
    const Case cases[] = {
        {nullptr, true, 10, 100},  {"3", true, 3, 100},    {"3,6", true, 3, 6},
        {"86400,1", true, 86400, 1}, {"010,020", true, 10, 20}, {"", false, 10, 100},
        {"0", false, 10, 100},      {"3,0", false, 10, 100}, {"3,", false, 10, 100},
        {",6", false, 10, 100},     {"86401", false, 10, 100}, {"99999999999999999999", false, 10, 100},
        {"-3", false, 10, 100},     {" 3", false, 10, 100},  {"3s", false, 10, 100},
        {"3,6,9", false, 10, 100},  {"2.5", false, 10, 100},
    };
    for (const Case& c : cases) {
        Job_Bounds bounds;
        EXPECT_EQ(Read_Bounds(c.text, bounds), c.read) << (c.text ? c.text : "(unset)");
        // A refused text changes neither bound: "3,0" leaves the answer at 10 although its 3 is
        // good.
        EXPECT_EQ(bounds.answer, c.answer) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(bounds.file_system, c.file_system) << (c.text ? c.text : "(unset)");
    }
}

}  // namespace
