// A walk in threads shared with other walks, on a real tree: what it walks
// and what it gives away add up to the tree, also where the batches it
// gives are read by its threads while it walks; and it ends, with the whole
// tree walked, when told so while its threads still read.
#include "fs/dir_reader.hpp"
#include "fs/walk_rules.hpp"
#include "fs/walk_shared.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace {

void Not_Counted(std::uint64_t, std::uint64_t, std::uint64_t) {}

// One tree for every test, the current directory while they run (the
// binding keeps the current directory it starts from): big, of files only,
// and small, of one file in each of a few subdirectories.
class SharedWalk : public testing::Test {
protected:
    static constexpr std::uint64_t big_files = 6000;
    static constexpr std::uint64_t small_files = 8;

    static void SetUpTestSuite()
    {
        char name[] = "/tmp/kelvo-shared-walk.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        std::filesystem::create_directory(root / "big");
        for (std::uint64_t i = 0; i < big_files; ++i)
            std::ofstream(root / "big" / ("file-" + std::to_string(i))) << 'x';
        for (std::uint64_t i = 0; i < small_files; ++i) {
            std::filesystem::create_directories(root / "small" / std::to_string(i));
            std::ofstream(root / "small" / std::to_string(i) / "f") << "yy";
        }
        before = std::filesystem::current_path();
        std::filesystem::current_path(root);
    }

    static void TearDownTestSuite()
    {
        std::filesystem::current_path(before);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static inline std::filesystem::path root, before;
};

// The files a batch given away holds: entries but the dot names.
std::uint64_t Files_In(const std::string& batch)
{
    std::uint64_t files = 0;
    for (std::size_t at = 0; at < batch.size();) {
        Raw_Entry entry = Reader_Entry(batch.data(), at);
        files += !Is_Dot_Name(entry.name);
        at = entry.next;
    }
    return files;
}

struct Tree_Files {
    std::uint64_t big = 0;
    std::uint64_t small = 0;
};

// Files of each tree that the walk walked itself, by its row's total: a
// byte a file in big, two in small.
Tree_Files Walked_Files(const Dir_List& list)
{
    Tree_Files files;
    Dir_Cursor cursor = First_Dir_Row(list);
    while (const char* row = Next_Dir_Row(cursor)) {
        if (std::string(Dir_Row_Name(row)) == "big")
            files.big += Dir_Row_Total(row);
        else
            files.small += Dir_Row_Total(row) / 2;
    }
    return files;
}

TEST_F(SharedWalk, WhatItGivesAndWhatItWalksAddUpToTheTree)
{
    Shared_Walk* walk = Shared_Open(Not_Counted, true, 16);
    ASSERT_NE(walk, nullptr);
    // Asks until the walk is done, as a rank with nothing to do would, each
    // ask answered before the next: for no directory not opened, so that
    // what it gives is batches that its threads read for the ask.
    Tree_Files given;
    std::uint64_t batches = 0;
    for (bool asking = true; asking; asking = Shared_Look(*walk).working) {
        Shared_Ask(*walk, 0, 4);
        std::vector<Shared_Dir> dirs;
        while (!Shared_Answer(*walk, dirs))
            usleep(100);
        for (const Shared_Dir& dir : dirs)
            (dir.names.front() == "big" ? given.big : given.small) += Files_In(dir.batch);
        batches += dirs.size();
    }
    Shared_End(*walk);
    Walk_Found found = Shared_Close(walk);
    Dir_List list;
    Trees_Walked walked = In_Order(std::move(found), list);
    ASSERT_TRUE(walked.listed);
    Tree_Files files = Walked_Files(list);
    EXPECT_EQ(files.big + given.big, big_files) << batches << " batches given";
    EXPECT_EQ(files.small + given.small, small_files);
    EXPECT_EQ(walked.walked, list.rows);
}

TEST_F(SharedWalk, EndsWithTheWholeTreeWhenToldWhileItReads)
{
    Shared_Walk* walk = Shared_Open(Not_Counted, true, 16);
    ASSERT_NE(walk, nullptr);
    Shared_End(*walk);
    Dir_List list;
    Trees_Walked walked = In_Order(Shared_Close(walk), list);
    ASSERT_TRUE(walked.listed);
    Tree_Files files = Walked_Files(list);
    EXPECT_EQ(files.big, big_files);
    EXPECT_EQ(files.small, small_files);
    EXPECT_TRUE(walked.notes.empty());
}

}  // namespace
