// The list of the start directory's subdirectories: rows of a name and a
// total, packed in blocks, read back in the order they were appended.
#include "fs/dir_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

void Append(Dir_List& list, const std::string& name, std::uint64_t total)
{
    Set_Dir_Row_Total(Append_Dir_Row(list, name.data(), name.size()), total);
}

std::vector<std::pair<std::string, std::uint64_t>> Rows(const Dir_List& list)
{
    std::vector<std::pair<std::string, std::uint64_t>> rows;
    Dir_Cursor cursor = First_Dir_Row(list);
    while (const char* row = Next_Dir_Row(cursor))
        rows.emplace_back(Dir_Row_Name(row), Dir_Row_Total(row));
    return rows;
}

// Names of every length from none to past a block's room, with totals
// whose bytes hold zeros and the largest: each comes back as appended,
// however the rows fall into blocks.
TEST(DirList, RowsComeBackInOrder)
{
    Dir_List list;
    std::vector<std::pair<std::string, std::uint64_t>> appended;
    for (std::size_t length : {0u, 1u, 7u, 8u, 12u, 255u, 1024u, 2047u, 2048u, 5000u}) {
        for (std::uint64_t total : {std::uint64_t{0}, std::uint64_t{1} << 32, ~std::uint64_t{0}}) {
            std::string name(length, static_cast<char>('a' + appended.size() % 26));
            Append(list, name, total);
            appended.emplace_back(name, total);
        }
    }
    for (int i = 0; i < 3000; ++i) {
        Append(list, "d" + std::to_string(i), static_cast<std::uint64_t>(i) * 65537);
        appended.emplace_back("d" + std::to_string(i), static_cast<std::uint64_t>(i) * 65537);
    }
    EXPECT_EQ(list.rows, appended.size());
    EXPECT_EQ(Rows(list), appended);
}

TEST(DirList, ATotalSetLaterIsTheRows)
{
    Dir_List list;
    Dir_Row first = Append_Dir_Row(list, "a", 1);
    Append(list, "b", 2);
    Set_Dir_Row_Total(first, 99);
    EXPECT_EQ(Rows(list), (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 99}, {"b", 2}}));
}

// Lists put after one another keep their order and leave the one appended
// empty; an empty list changes nothing, either side.
TEST(DirList, ListsPutAfterOneAnother)
{
    Dir_List list, more, none;
    Append_Dir_List(list, none);
    Append(more, "a", 1);
    Append_Dir_List(list, more);
    Append(more, "b", 2);
    Append(more, "c", 3);
    Append_Dir_List(list, more);
    Append_Dir_List(list, none);
    EXPECT_EQ(more.rows, 0u);
    EXPECT_TRUE(Rows(more).empty());
    Append(list, "d", 4);
    EXPECT_EQ(list.rows, 4u);
    EXPECT_EQ(Rows(list),
              (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}));
    Dir_List moved = std::move(list);
    EXPECT_EQ(list.rows, 0u);
    EXPECT_EQ(Rows(moved).size(), 4u);
}

}  // namespace
