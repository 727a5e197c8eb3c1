// What a walk in threads found, put in the order the scanner takes it.
#include "fs/walk_found.hpp"

#include <algorithm>
#include <utility>

Trees_Walked In_Order(Walk_Found&& found)
{
    Trees_Walked walked;
    if (found.given_up || !found.listed)
        return walked;
    std::stable_sort(found.notes.begin(), found.notes.end(),
                     [](const Found_Note& a, const Found_Note& b) { return a.order < b.order; });
    walked.listed = true;
    walked.files = found.files;
    walked.files_total = found.files_total;
    walked.trees.reserve(found.trees.size());
    for (Found_Tree& tree : found.trees) {
        walked.trees.push_back({std::move(tree.name), tree.total, tree.directories, tree.files});
        walked.walked += tree.position < found.first_left;
    }
    for (Found_Note& note : found.notes) {
        bool in_tree_left = note.order[0] == order_trees && note.order[1] >= found.first_left;
        if (!in_tree_left)
            walked.notes.push_back(std::move(note.note));
    }
    return walked;
}
