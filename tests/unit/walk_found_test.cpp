// What several shared walks found, added up and put in order as the scanner
// takes it: the rows in the start directory's order, the parts of one tree
// summed into its row, a sum past the largest leaving the tree, and the
// notes of every walk in the order of the walk one directory at a time.
#include "fs/walk_rules.hpp"
#include "fs/walk_shared.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// The rows of a batch whose first entry is at first, each with what its
// tree's walk found, as the walk alone puts it: its name, total,
// directories and files, beside the row and in the sums of those ended.
struct Row {
    const char* name;
    std::uint64_t total, directories, files;
};

void Put_Batch(Walk_Found& found, std::uint64_t first, const std::vector<Row>& rows)
{
    Row_Batch& batch = found.rows[first];
    for (const Row& row : rows) {
        Set_Dir_Row_Total(Append_Dir_Row(batch.rows, row.name, std::strlen(row.name)), row.total);
        if (row.directories < counts_elsewhere && row.files < counts_elsewhere) {
            batch.counts.push_back({static_cast<std::uint16_t>(row.directories), static_cast<std::uint16_t>(row.files)});
        } else {
            batch.large[batch.counts.size()] = {row.directories, row.files};
            batch.counts.push_back({counts_elsewhere, counts_elsewhere});
        }
        found.ended.directories += row.directories;
        found.ended.files += row.files;
        found.ended.fits = Add_Within_Limit(found.ended.bytes, row.total) && found.ended.fits;
    }
}

// The positions of rank 0's trees a, b, c: the first three rows of the
// batch at its first entry.
const std::uint64_t a = Row_Position(0, 0), b = Row_Position(0, 1), c = Row_Position(0, 2);

// What rank 0 finds: the start directory read, its rows a, b, c, and parts
// of their trees walked, which a shared walk hands back as parts.
Walk_Found Lead_Found()
{
    Walk_Found found;
    found.listed = true;
    found.files = 3;
    found.files_total = 30;
    Put_Batch(found, 0, {{"a", 0, 0, 0}, {"b", 0, 0, 0}, {"c", 0, 0, 0}});
    found.trees = {{a, "a", 100, 1, 4}, {b, "b", 0, 1, 0}, {c, "c", 5, 1, 1}};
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

// The list's rows as "name total".
std::vector<std::string> Rows(const Dir_List& list)
{
    std::vector<std::string> rows;
    Dir_Cursor cursor = First_Dir_Row(list);
    while (const char* row = Next_Dir_Row(cursor))
        rows.push_back(std::string(Dir_Row_Name(row)) + " " + std::to_string(Dir_Row_Total(row)));
    return rows;
}

TEST(WalkFound, AddsThePartsToTheRows)
{
    Walk_Found total;
    Add_Found(total, Lead_Found());
    Walk_Found other;
    other.trees = {{b, "b", 7, 3, 2}, {a, "a", 1, 1, 1}};
    Add_Found(total, std::move(other));
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(total), list);
    ASSERT_TRUE(walked.listed);
    EXPECT_EQ(walked.files, 3u);
    EXPECT_EQ(walked.files_total, 30u);
    EXPECT_EQ(walked.walked, 3u);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"a 101", "b 7", "c 5"}));
    EXPECT_EQ(walked.bytes, 113u);
    EXPECT_EQ(walked.directories, 7u);
    EXPECT_EQ(walked.tree_files, 8u);
}

TEST(WalkFound, RowsInTheOrderOfTheirBatches)
{
    Walk_Found found;
    found.listed = true;
    Put_Batch(found, 9, {{"d", 4, 1, 1}});
    Put_Batch(found, 0, {{"a", 1, 1, 0}, {"b", 2, 2, 1}});
    Put_Batch(found, 5, {{"c", 3, 1, 2}});
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(found), list);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"a 1", "b 2", "c 3", "d 4"}));
    EXPECT_EQ(walked.walked, 4u);
    EXPECT_EQ(walked.bytes, 10u);
    EXPECT_EQ(walked.directories, 5u);
    EXPECT_EQ(walked.tree_files, 4u);
}

TEST(WalkFound, PartsPastTheLargestLeaveTheirTree)
{
    Walk_Found total;
    Add_Found(total, Lead_Found());
    Walk_Found other;
    other.trees = {{b, "b", most, 1, 1}, {b, "b", 1, 1, 1}};
    other.notes = {Note({1, b, 0}, "/s/b/x"), Note({1, c, 1}, "/s/c/y")};
    Add_Found(total, std::move(other));
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(total), list);
    EXPECT_EQ(walked.walked, 1u);  // a alone: b and those after it are left
    EXPECT_EQ(list.rows, 3u);
    EXPECT_EQ(walked.bytes, 100u);
    EXPECT_TRUE(walked.notes.empty());
}

// The run's total, the start directory's files and the trees walked, stays
// within the largest: the tree where it would pass is left, as the walk one
// directory at a time ends the run there, with its notes and none after.
TEST(WalkFound, TheTreeWhereTheRunsTotalPassesTheLargestIsLeft)
{
    Walk_Found found;
    found.listed = true;
    found.files_total = 30;
    Put_Batch(found, 0, {{"a", most - 40, 1, 0}, {"b", 20, 1, 0}, {"c", 1, 1, 0}});
    found.notes = {Note({1, a, 1}, "/s/a/x"), Note({1, b, 1}, "/s/b/y")};
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(found), list);
    EXPECT_EQ(walked.walked, 1u);
    EXPECT_EQ(walked.bytes, most - 40);
    EXPECT_EQ(Paths(walked), std::vector<std::string>{"/s/a/x"});
}

TEST(WalkFound, TreesLeftByAnyWalk)
{
    Walk_Found total;
    Add_Found(total, Lead_Found());
    Walk_Found other;
    other.first_left = c;
    other.notes = {Note({1, a, 3}, "/s/a/z"), Note({1, c}, "/s/c")};
    Add_Found(total, std::move(other));
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(total), list);
    EXPECT_EQ(walked.walked, 2u);
    EXPECT_EQ(walked.bytes, 100u);
    EXPECT_EQ(walked.directories, 2u);
    EXPECT_EQ(walked.tree_files, 4u);
    EXPECT_EQ(Paths(walked), std::vector<std::string>{"/s/a/z"});
}

// The trees before the first left are walked, with their counts, wherever
// in a batch it lies; counts too large for a row's are kept apart.
TEST(WalkFound, TheTreesBeforeOneLeftByTheWalkAlone)
{
    Walk_Found found;
    found.listed = true;
    Put_Batch(found, 0, {{"a", 1, 1, 0}});
    Put_Batch(found, 4, {{"b", 2, 3, 70000}, {"c", 5, 6, 7}, {"d", 8, 9, 10}});
    found.first_left = Row_Position(4, 1);
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(found), list);
    EXPECT_EQ(walked.walked, 2u);
    EXPECT_EQ(list.rows, 4u);
    EXPECT_EQ(walked.bytes, 3u);
    EXPECT_EQ(walked.directories, 4u);
    EXPECT_EQ(walked.tree_files, 70000u);
}

TEST(WalkFound, NotesInTheOrderOfTheWalk)
{
    Walk_Found lead = Lead_Found();
    lead.notes = {Note({1, b}, "/s/b"), Note({0, 4}, "/s/f"), Note({1, a, 9, 1}, "/s/a/d/e")};
    Walk_Found other;
    other.notes = {Note({1, a, 9}, "/s/a/d"), Note({1, a, 3}, "/s/a/c"), Note({1, c, 0}, "/s/c/g")};
    Walk_Found total;
    Add_Found(total, std::move(other));
    Add_Found(total, std::move(lead));
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(total), list);
    EXPECT_EQ(Paths(walked), (std::vector<std::string>{"/s/f", "/s/a/c", "/s/a/d", "/s/a/d/e", "/s/b", "/s/c/g"}));
}

TEST(WalkFound, NothingWhereMemoryRanOutOrTheStartWasNotRead)
{
    Walk_Found given_up;
    Add_Found(given_up, Lead_Found());
    Walk_Found other;
    other.given_up = true;
    Add_Found(given_up, std::move(other));
    Dir_List list;
    EXPECT_FALSE(In_Order(std::move(given_up), list).listed);
    EXPECT_EQ(list.rows, 0u);

    Walk_Found unlisted;
    unlisted.trees = {{a, "a", 100, 1, 4}};
    EXPECT_FALSE(In_Order(std::move(unlisted), list).listed);
    EXPECT_EQ(list.rows, 0u);
}

}  // namespace
