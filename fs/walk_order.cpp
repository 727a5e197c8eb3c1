// What a walk in threads found, put in the order the scanner takes it.
#include "fs/walk_found.hpp"
#include "fs/walk_rules.hpp"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint64_t row_mask = (std::uint64_t{1} << row_bits) - 1;

// Adds one part's total to its row's; a sum past the largest leaves the
// tree.
void Add_Part(Walk_Found& found, Dir_Row row, const Found_Tree& part)
{
    std::uint64_t total = Dir_Row_Total(row);
    if (!Add_Within_Limit(total, part.total))
        found.first_left = std::min(found.first_left, part.position);
    Set_Dir_Row_Total(row, total);
}

// Adds the totals of the parts of trees to their rows: the parts in order
// of position, one a tree, the rows met once each.
void Add_Parts(Walk_Found& found)
{
    auto batch = found.rows.end();
    Dir_Cursor cursor;
    Dir_Row row = nullptr;
    std::uint64_t index = 0;
    for (const Found_Tree& part : found.trees) {
        std::uint64_t first = part.position >> row_bits;
        if (batch == found.rows.end() || batch->first != first) {
            batch = found.rows.find(first);
            if (batch == found.rows.end())
                continue;
            cursor = First_Dir_Row(batch->second.rows);
            row = Next_Dir_Row(cursor);
            index = 0;
        }
        for (; row != nullptr && index < (part.position & row_mask); ++index)
            row = Next_Dir_Row(cursor);
        if (row != nullptr)
            Add_Part(found, row, part);
    }
}

// The rows of batch, from its first, before first_left.
std::size_t Rows_Before(std::uint64_t first, const Row_Batch& batch, std::uint64_t first_left)
{
    std::uint64_t left_batch = first_left >> row_bits;
    if (first < left_batch)
        return batch.rows.rows;
    if (first > left_batch)
        return 0;
    return std::min<std::size_t>(batch.rows.rows, first_left & row_mask);
}

// The directories and files that the tree of the row at index of batch
// counted.
std::pair<std::uint64_t, std::uint64_t> Counts_Of(const Row_Batch& batch, std::size_t index)
{
    if (index >= batch.counts.size())
        return {0, 0};
    const Row_Counts& counts = batch.counts[index];
    if (counts.directories != counts_elsewhere)
        return {counts.directories, counts.files};
    auto large = batch.large.find(index);
    return large != batch.large.end() ? large->second : std::pair<std::uint64_t, std::uint64_t>{0, 0};
}

// Adds the totals of the first rows of batch to sum, and their trees'
// counts to walked: false where the sum passes the largest, which leaves
// the tree there (and ends the run).
bool Add_Rows(std::uint64_t first, const Row_Batch& batch, std::size_t rows, std::uint64_t& sum,
              Walk_Found& found, Trees_Walked& walked)
{
    Dir_Cursor cursor = First_Dir_Row(batch.rows);
    for (std::size_t i = 0; i < rows; ++i) {
        std::uint64_t bytes = sum;
        if (!Add_Within_Limit(bytes, Dir_Row_Total(Next_Dir_Row(cursor)))) {
            found.first_left = Row_Position(first, i);
            return false;
        }
        sum = bytes;
        auto [directories, files] = Counts_Of(batch, i);
        walked.directories += directories;
        walked.tree_files += files;
        ++walked.walked;
    }
    return true;
}

// Whether every row's tree was walked by this walk alone and what they
// found, added up as they ended, fits in the run's total: then that sum is
// the trees'.
bool All_Ended(const Walk_Found& found)
{
    std::uint64_t sum = found.files_total;
    return found.first_left == no_tree_left && found.trees.empty() && found.ended.fits &&
           Add_Within_Limit(sum, found.ended.bytes);
}

// Puts every row in list, in order, and adds up the trees walked before the
// first left, and before the first whose total the run's would not hold;
// with the counts of the parts of those trees.
void Take_Rows(Walk_Found& found, Dir_List& list, Trees_Walked& walked)
{
    if (All_Ended(found)) {
        for (auto& [first, batch] : found.rows)
            Append_Dir_List(list, batch.rows);
        walked.walked = list.rows;
        walked.directories = found.ended.directories;
        walked.tree_files = found.ended.files;
        walked.bytes = found.ended.bytes;
        return;
    }
    std::uint64_t sum = found.files_total;
    bool adding = true;
    for (auto& [first, batch] : found.rows) {
        std::size_t rows = adding ? Rows_Before(first, batch, found.first_left) : 0;
        adding = adding && Add_Rows(first, batch, rows, sum, found, walked) && rows == batch.rows.rows;
        Append_Dir_List(list, batch.rows);
    }
    walked.bytes = sum - found.files_total;
    for (const Found_Tree& part : found.trees) {
        if (part.position < found.first_left) {
            walked.directories += part.directories;
            walked.tree_files += part.files;
        }
    }
}

}  // namespace

Trees_Walked In_Order(Walk_Found&& found, Dir_List& list)
{
    Trees_Walked walked;
    if (found.given_up || !found.listed)
        return walked;
    std::stable_sort(found.notes.begin(), found.notes.end(),
                     [](const Found_Note& a, const Found_Note& b) { return a.order < b.order; });
    walked.listed = true;
    walked.files = found.files;
    walked.files_total = found.files_total;
    Add_Parts(found);
    Take_Rows(found, list, walked);
    for (Found_Note& note : found.notes) {
        bool in_tree_left = note.order[0] == order_trees && note.order[1] >= found.first_left;
        if (!in_tree_left)
            walked.notes.push_back(std::move(note.note));
    }
    return walked;
}
