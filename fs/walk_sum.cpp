// What several shared walks found, added up: the parts of one tree, found
// by several walks or as several roots of one walk, summed into one.
#include "fs/walk_rules.hpp"
#include "fs/walk_shared.hpp"

#include <algorithm>
#include <utility>

namespace {

// Sums the parts of a tree into one a position; a sum past the largest
// leaves the tree.
void Merge_Trees(Walk_Found& found)
{
    std::vector<Found_Tree>& trees = found.trees;
    auto by_position = [](const Found_Tree& a, const Found_Tree& b) { return a.position < b.position; };
    if (!std::is_sorted(trees.begin(), trees.end(), by_position))
        std::stable_sort(trees.begin(), trees.end(), by_position);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < trees.size(); ++i) {
        if (kept == 0 || trees[kept - 1].position != trees[i].position) {
            if (kept != i)
                trees[kept] = std::move(trees[i]);
            ++kept;
            continue;
        }
        Found_Tree& tree = trees[kept - 1];
        tree.directories += trees[i].directories;
        tree.files += trees[i].files;
        if (!Add_Within_Limit(tree.total, trees[i].total))
            found.first_left = std::min(found.first_left, tree.position);
    }
    trees.resize(kept);
}

}  // namespace

void Add_Found(Walk_Found& total, Walk_Found&& more)
{
    total.given_up = total.given_up || more.given_up;
    if (more.listed) {
        total.listed = true;
        total.files = more.files;
        total.files_total = more.files_total;
    }
    total.first_left = std::min(total.first_left, more.first_left);
    total.rows.merge(more.rows);
    for (Found_Tree& tree : more.trees)
        total.trees.push_back(std::move(tree));
    for (Found_Note& note : more.notes)
        total.notes.push_back(std::move(note));
    Merge_Trees(total);
}
