// The file-system binding this build uses, on real directories: the current
// path it keeps through change_dir, and searches that nest.
#include "fs/fs.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Current()
{
    char buffer[path_capacity] = "unset";
    EXPECT_EQ(current_dir(buffer, sizeof buffer), 0);
    return buffer;
}

std::string Full_Path(const char* name)
{
    char buffer[path_capacity] = "unset";
    EXPECT_EQ(full_path(buffer, name, sizeof buffer), 0);
    return buffer;
}

void Make_File(const std::string& path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

// Every entry a search of the current directory delivers, by name, with
// its attribute byte and size; subdirectories are searched too while the
// search stands on them, as the walk does. A file's size is the one lstat
// gives it; a directory's is 0, not stat's (a block on ext4, a count of
// entries on btrfs): that is no file data, and the Linux binding knows a
// directory by its type in the listing, without a stat.
using Listing = std::map<std::string, std::pair<int, std::uint64_t>>;

void List(const std::string& prefix, unsigned char mask, Listing& listing)
{
    Dir_Entry entry{};
    if (find_first("*.*", mask, &entry) != 0)
        return;
    do {
        std::string name = entry.name;
        if (name == "." || name == "..")
            continue;
        listing[prefix + name] = {entry.attrib, entry.size};
        if ((entry.attrib & attr_directory) != 0) {
            ASSERT_EQ(change_dir(Full_Path(entry.name).c_str()), 0);
            List(prefix + name + "/", mask, listing);
            ASSERT_EQ(change_dir(".."), 0);
        }
    } while (find_next(&entry) == 0);
    find_close(&entry);
}

// The entries where listing and expected differ, one a line, as
// "name: delivered (attribute, size), expected (attribute, size)".
std::string Differences(const Listing& listing, const Listing& expected)
{
    auto shown = [](const Listing& from, const std::string& name) {
        auto found = from.find(name);
        if (found == from.end())
            return std::string("nothing");
        const auto& [attrib, size] = found->second;
        return "(" + std::to_string(attrib) + ", " + std::to_string(size) + ")";
    };
    Listing both = listing;
    both.insert(expected.begin(), expected.end());
    std::string differences;
    for (const auto& entry : both) {
        std::string delivered = shown(listing, entry.first), wanted = shown(expected, entry.first);
        if (delivered != wanted)
            differences += entry.first + ": delivered " + delivered + ", expected " + wanted + "\n";
    }
    return differences;
}

class Binding : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kelvo-binding.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(change_dir(root.c_str()), 0);
    }
    void TearDown() override
    {
        change_dir("/");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

TEST_F(Binding, KeepsThePathThroughEveryChange)
{
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/a/b").c_str(), 0755), 0);
    EXPECT_EQ(Current(), root);
    EXPECT_EQ(Full_Path("a"), root + "/a");
    ASSERT_EQ(change_dir((root + "/a/b").c_str()), 0);
    EXPECT_EQ(Current(), root + "/a/b");
    ASSERT_EQ(change_dir(".."), 0);
    EXPECT_EQ(Current(), root + "/a");
    // And a search reads the directory the path names.
    Make_File(root + "/a/marker", 5);
    Listing listing;
    List("", 0, listing);
    EXPECT_EQ(listing, (Listing{{"marker", {0, 5}}}));
}

TEST_F(Binding, StaysAtTheRootWhenClimbingFromIt)
{
    ASSERT_EQ(change_dir("/"), 0);
    EXPECT_EQ(Current(), "/");
    EXPECT_EQ(Full_Path("tmp"), "/tmp");
    ASSERT_EQ(change_dir(".."), 0);
    EXPECT_EQ(Current(), "/");
    ASSERT_EQ(change_dir("/tmp"), 0);
    ASSERT_EQ(change_dir(".."), 0);
    EXPECT_EQ(Current(), "/");
}

TEST_F(Binding, FailedChangeLeavesThePathAsItWas)
{
    Make_File(root + "/file", 1);
    for (std::string path : {root + "/missing", root + "/file"})
        EXPECT_NE(change_dir(path.c_str()), 0) << path;
    EXPECT_EQ(Current(), root);
}

TEST_F(Binding, FullPathFailsRatherThanTruncate)
{
    char buffer[path_capacity];
    std::size_t exact = root.size() + 1 + 4 + 1;  // root, "/", "name", terminator
    EXPECT_EQ(full_path(buffer, "name", exact), 0);
    EXPECT_EQ(full_path(buffer, "name", exact - 1), 1);
}

// Directories big enough (1,500 names of 200 characters, over 300 KiB of
// entries) that each search reads them in several parts, refilling after
// the searches nested in it have closed.
TEST_F(Binding, NestedSearchesDeliverEveryEntryOnce)
{
    Listing expected;
    for (std::string dir : {"", "one/", "one/deeper/", "two/"}) {
        if (!dir.empty()) {
            ASSERT_EQ(mkdir((root + "/" + dir).c_str(), 0755), 0);
            expected[dir.substr(0, dir.size() - 1)] = {attr_directory, 0};
        }
        for (int i = 0; i < 1500; ++i) {
            std::string name = dir + std::to_string(i) + std::string(196, 'n');
            Make_File(root + "/" + name, i);
            expected[name] = {0, static_cast<std::uint64_t>(i)};
        }
    }
    ASSERT_EQ(symlink("one", (root + "/link").c_str()), 0);
    expected["link"] = {0, 3};

    Listing listing;
    List("", attr_directory | attr_hidden | attr_system, listing);
    EXPECT_EQ(Differences(listing, expected), "");
}

// A chain deeper than the descriptors allow, each level with more entries
// than one read takes: the shallowest levels give theirs back on the way
// down and take them up again on the way back, each search going on where
// it stood. In a child process, whose descriptor limit can be cut.
TEST_F(Binding, GivesBackDescriptorsAndTakesThemUpAgain)
{
    Listing expected;
    std::string dir;
    for (int depth = 0; depth < 40; ++depth) {
        for (int i = 0; i < (depth % 8 == 0 ? 400 : 2); ++i) {
            std::string name = dir + std::to_string(i) + std::string(90, 'f');
            Make_File(root + "/" + name, depth);
            expected[name] = {0, static_cast<std::uint64_t>(depth)};
        }
        dir += "d";
        ASSERT_EQ(mkdir((root + "/" + dir).c_str(), 0755), 0);
        expected[dir] = {attr_directory, 0};
        dir += "/";
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);  // a search that lost its place may go round for ever
        struct rlimit limit = {24, 24};
        setrlimit(RLIMIT_NOFILE, &limit);
        Listing listing;
        List("", attr_directory, listing);
        std::string differences = Differences(listing, expected);
        std::fputs(differences.c_str(), stderr);
        std::_Exit(differences.empty() && Current() == root ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Binding, MaskWithoutDirectoriesPassesThemOver)
{
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    Make_File(root + "/file", 5);
    Listing listing;
    List("", attr_hidden | attr_system, listing);
    EXPECT_EQ(listing, (Listing{{"file", {0, 5}}}));
}

}  // namespace
