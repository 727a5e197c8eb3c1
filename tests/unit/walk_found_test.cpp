// What several shared walks found, added up and put in order as the scanner
// takes it: the parts of one tree summed, a sum past the largest leaving
// the tree, and the notes of every walk in the order of the walk one
// directory at a time.
#include "fs/walk_shared.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// What rank 0 finds: the start directory read, its trees a, b, c at the
// positions 2, 5, 7 of its entries, parts of them walked.
Walk_Found Lead_Found()
{
    Walk_Found found;
    found.listed = true;
    found.files = 3;
    found.files_total = 30;
    found.trees = {{2, "a", 100, 1, 4}, {5, "b", 0, 1, 0}, {7, "c", 5, 1, 1}};
    return found;
}

Found_Note Note(std::vector<std::uint64_t> order, const char* path)
{
    return {std::move(order), {true, path, 13}};
}

std::vector<std::string> Paths(const Trees_Walked& walked)
{
    std::vector<std::string> paths;
    for (const Walk_Note& note : walked.notes)
        paths.push_back(note.path);
    return paths;
}

TEST(WalkFound, AddsTheParts)
{
    Walk_Found total;
    Add_Found(total, Lead_Found());
    Walk_Found other;
    other.trees = {{5, "b", 7, 3, 2}, {2, "a", 1, 1, 1}};
    Add_Found(total, std::move(other));
    Trees_Walked walked = In_Order(std::move(total));
    ASSERT_TRUE(walked.listed);
    EXPECT_EQ(walked.files, 3u);
    EXPECT_EQ(walked.files_total, 30u);
    ASSERT_EQ(walked.trees.size(), 3u);
    EXPECT_EQ(walked.walked, 3u);
    EXPECT_EQ(walked.trees[0].name, "a");
    EXPECT_EQ(walked.trees[0].total, 101u);
    EXPECT_EQ(walked.trees[0].files, 5u);
    EXPECT_EQ(walked.trees[1].name, "b");
    EXPECT_EQ(walked.trees[1].total, 7u);
    EXPECT_EQ(walked.trees[1].directories, 4u);
    EXPECT_EQ(walked.trees[2].total, 5u);
}

TEST(WalkFound, PartsPastTheLargestLeaveTheirTree)
{
    Walk_Found total;
    Add_Found(total, Lead_Found());
    Walk_Found other;
    other.trees = {{5, "b", most, 1, 1}, {5, "b", 1, 1, 1}};
    other.notes = {Note({1, 5, 0}, "/s/b/x"), Note({1, 7, 1}, "/s/c/y")};
    Add_Found(total, std::move(other));
    Trees_Walked walked = In_Order(std::move(total));
    EXPECT_EQ(walked.walked, 1u);  // a alone: b and those after it are left
    EXPECT_TRUE(walked.notes.empty());
}

TEST(WalkFound, TreesLeftByAnyWalk)
{
    Walk_Found total;
    Add_Found(total, Lead_Found());
    Walk_Found other;
    other.first_left = 7;
    other.notes = {Note({1, 2, 3}, "/s/a/z"), Note({1, 7}, "/s/c")};
    Add_Found(total, std::move(other));
    Trees_Walked walked = In_Order(std::move(total));
    EXPECT_EQ(walked.walked, 2u);
    EXPECT_EQ(Paths(walked), std::vector<std::string>{"/s/a/z"});
}

TEST(WalkFound, NotesInTheOrderOfTheWalk)
{
    Walk_Found lead = Lead_Found();
    lead.notes = {Note({1, 5}, "/s/b"), Note({0, 4}, "/s/f"), Note({1, 2, 9, 1}, "/s/a/d/e")};
    Walk_Found other;
    other.notes = {Note({1, 2, 9}, "/s/a/d"), Note({1, 2, 3}, "/s/a/c"), Note({1, 7, 0}, "/s/c/g")};
    Walk_Found total;
    Add_Found(total, std::move(other));
    Add_Found(total, std::move(lead));
    Trees_Walked walked = In_Order(std::move(total));
    EXPECT_EQ(Paths(walked), (std::vector<std::string>{"/s/f", "/s/a/c", "/s/a/d", "/s/a/d/e", "/s/b", "/s/c/g"}));
}

TEST(WalkFound, NothingWhereMemoryRanOutOrTheStartWasNotRead)
{
    Walk_Found given_up;
    Add_Found(given_up, Lead_Found());
    Walk_Found other;
    other.given_up = true;
    Add_Found(given_up, std::move(other));
    EXPECT_FALSE(In_Order(std::move(given_up)).listed);

    Walk_Found unlisted;
    unlisted.trees = {{2, "a", 100, 1, 4}};
    EXPECT_FALSE(In_Order(std::move(unlisted)).listed);
}

}  // namespace
