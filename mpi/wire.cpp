/*
 * Turns what the ranks tell one another into bytes and back. Each Encode appends its fields
 * through one Writer, and the matching Decode takes them through a Reader in the same order, which
 * has to be kept on both sides because nothing in the bytes names a field. A Decode reads on after
 * a failure, since the Reader then yields zeros and empty strings, and learns of it once at the
 * end from Whole. Findings differ in type on the two sides: a Walk_Found goes in, its notes sorted
 * and cut, and a Rank_Found comes out.
 */
#include "mpi/wire.hpp"

#include "term/term.hpp"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

struct Writer {
    Bytes bytes;

    void Number(std::uint64_t number)
    {
        const char* at = reinterpret_cast<const char*>(&number);
        bytes.insert(bytes.end(), at, at + sizeof number);
    }

    void Text(const std::string& text)
    {
        // The length goes first, so a text may hold any byte, and an empty one still takes eight
        // bytes.
        Number(text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
};

// Reads what a Writer wrote. Past the end it fails, and reads zeros and
// empty strings from then on; a count is read with the least room each of
// its items takes, so that no count makes a loop longer than the bytes.
struct Reader {
    // Held by reference: the bytes must outlive the Reader.
    const Bytes& bytes;
    // Never passes bytes.size(), so the subtractions below cannot wrap round.
    std::size_t at = 0;
    bool failed = false;

    std::uint64_t Number()
    {
        std::uint64_t number = 0;
        if (failed || bytes.size() - at < sizeof number) {
            failed = true;
            return 0;
        }
        // Copied rather than read in place, as a text before it can leave the number at an
        // unaligned address.
        std::memcpy(&number, bytes.data() + at, sizeof number);
        at += sizeof number;
        return number;
    }

    std::uint64_t Count(std::size_t item_bytes)
    {
        std::uint64_t count = Number();
        // Dividing what is left, rather than multiplying the count, keeps a huge count from
        // overflowing. With 40 bytes left and items of 16, a count of 2 passes and 3 fails.
        // item_bytes must not be zero.
        if (count > (bytes.size() - at) / item_bytes) {
            failed = true;
            return 0;
        }
        return count;
    }

    std::string Text()
    {
        // A length beyond the bytes left comes back as 0, so the copy stays inside the message.
        std::uint64_t length = Count(1);
        std::string text(bytes.data() + at, length);
        at += length;
        return text;
    }

    // Whether every byte was read as written.
    bool Whole() const
    {
        // Bytes left over fail as well as bytes lacking.
        return !failed && at == bytes.size();
    }
};

constexpr std::size_t number_bytes = sizeof(std::uint64_t);

void Write_Dir(Writer& writer, const Shared_Dir& dir)
{
    // One count serves both lists, so positions must be at least as long as names.
    writer.Number(dir.names.size());
    for (std::size_t i = 0; i < dir.names.size(); ++i) {
        writer.Text(dir.names[i]);
        writer.Number(dir.positions[i]);
    }
    writer.Text(dir.batch);
    writer.Number(dir.batch_position);
}

Shared_Dir Read_Dir(Reader& reader)
{
    Shared_Dir dir;
    // A pair takes at least 16 bytes: the length of an empty name and a position.
    for (std::uint64_t count = reader.Count(2 * number_bytes); count > 0; --count) {
        dir.names.push_back(reader.Text());
        dir.positions.push_back(reader.Number());
    }
    dir.batch = reader.Text();
    dir.batch_position = reader.Number();
    return dir;
}

void Write_Tree(Writer& writer, const Found_Tree& tree)
{
    writer.Number(tree.position);
    writer.Text(tree.name);
    writer.Number(tree.total);
    writer.Number(tree.directories);
    writer.Number(tree.files);
}

Found_Tree Read_Tree(Reader& reader)
{
    Found_Tree tree;
    tree.position = reader.Number();
    tree.name = reader.Text();
    tree.total = reader.Number();
    tree.directories = reader.Number();
    tree.files = reader.Number();
    return tree;
}

void Write_Note(Writer& writer, const Found_Note& note)
{
    writer.Number(note.order.size());
    for (std::uint64_t place : note.order)
        writer.Number(place);
    writer.Number(note.note.unreadable);
    writer.Text(note.note.path);
    // A negative error is widened here and comes back as the same int when Read_Note narrows it.
    writer.Number(static_cast<std::uint64_t>(note.note.error));
}

Found_Note Read_Note(Reader& reader)
{
    Found_Note note;
    for (std::uint64_t count = reader.Count(number_bytes); count > 0; --count)
        note.order.push_back(reader.Number());
    note.note.unreadable = reader.Number() != 0;
    note.note.path = reader.Text();
    note.note.error = static_cast<int>(reader.Number());
    return note;
}

// The tree a note lies in; another rank's notes lie in trees alone, since
// the start directory's own entries are rank 0's to read.
std::uint64_t Tree_Of(const Found_Note& note)
{
    // An order that begins with order_trees, 7 gives tree 7; a shorter one, or one that begins
    // otherwise, gives 0.
    return note.order.size() >= 2 && note.order[0] == order_trees ? note.order[1] : 0;
}

// found's notes in the order of the walk one directory at a time.
std::vector<const Found_Note*> In_Walk_Order(const Walk_Found& found)
{
    // Pointers into found, which must stay unchanged while they are in use.
    std::vector<const Found_Note*> notes;
    notes.reserve(found.notes.size());
    for (const Found_Note& note : found.notes)
        notes.push_back(&note);
    // Stable, so notes of equal order stay as found holds them.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Found_Note* a, const Found_Note* b) { return a->order < b->order; });
    return notes;
}

}  // namespace

Bytes Encode(const Start_Facts& facts)
{
    Writer writer;
    writer.Number(static_cast<std::uint64_t>(facts.error));
    writer.Text(facts.path);
    writer.Number(facts.entries);
    writer.Number(facts.names);
    writer.Number(facts.contents);
    writer.Number(facts.inodes);
    return writer.bytes;
}

bool Decode(const Bytes& bytes, Start_Facts& facts)
{
    // The fields are filled before the check, so facts is not to be used when this returns false.
    Reader reader{bytes};
    facts.error = static_cast<int>(reader.Number());
    facts.path = reader.Text();
    facts.entries = reader.Number();
    facts.names = reader.Number();
    facts.contents = reader.Number();
    facts.inodes = reader.Number();
    return reader.Whole();
}

Bytes Encode(const Go& go)
{
    Writer writer;
    writer.Number(go.walk);
    writer.Number(static_cast<std::uint64_t>(go.bounds.answer));
    writer.Number(static_cast<std::uint64_t>(go.bounds.file_system));
    return writer.bytes;
}

bool Decode(const Bytes& bytes, Go& go)
{
    Reader reader{bytes};
    go.walk = reader.Number() != 0;
    std::uint64_t answer = reader.Number();
    std::uint64_t file_system = reader.Number();
    // Checked at 64 bits, before the narrowing to int: 4294967297 would otherwise pass as 1.
    bool in_range = answer >= 1 && answer <= most_bound_seconds && file_system >= 1 &&
                    file_system <= most_bound_seconds;
    go.bounds = {static_cast<int>(answer), static_cast<int>(file_system)};
    return reader.Whole() && in_range;
}

Bytes Encode(const Rank_Load& load)
{
    Writer writer;
    writer.Number(load.load.waiting);
    writer.Number(load.load.idle);
    writer.Number(load.load.working);
    writer.Number(load.load.first_left);
    writer.Number(load.load.given_up);
    // Stands between the load's own fields; Decode takes it at the same place.
    writer.Number(load.work_taken);
    writer.Number(load.load.progress);
    return writer.bytes;
}

bool Decode(const Bytes& bytes, Rank_Load& load)
{
    Reader reader{bytes};
    load.load.waiting = reader.Number();
    load.load.idle = reader.Number();
    load.load.working = reader.Number() != 0;
    load.load.first_left = reader.Number();
    load.load.given_up = reader.Number() != 0;
    load.work_taken = reader.Number();
    load.load.progress = reader.Number();
    return reader.Whole();
}

Bytes Encode(const std::vector<Shared_Dir>& dirs)
{
    Writer writer;
    writer.Number(dirs.size());
    for (const Shared_Dir& dir : dirs)
        Write_Dir(writer, dir);
    return writer.bytes;
}

bool Decode(const Bytes& bytes, std::vector<Shared_Dir>& dirs)
{
    Reader reader{bytes};
    // A directory without names takes three numbers: the count of names, the batch's length and
    // its position. What is read is added to dirs, which is not emptied first.
    for (std::uint64_t count = reader.Count(3 * number_bytes); count > 0; --count)
        dirs.push_back(Read_Dir(reader));
    return reader.Whole();
}

Bytes Encode(const Number& number)
{
    Writer writer;
    writer.Number(number.value);
    return writer.bytes;
}

bool Decode(const Bytes& bytes, Number& number)
{
    Reader reader{bytes};
    number.value = reader.Number();
    return reader.Whole();
}

Bytes Encode(const Walk_Found& found)
{
    Writer writer;
    writer.Number(found.given_up);
    writer.Number(found.first_left);
    writer.Number(found.trees.size());
    for (const Found_Tree& tree : found.trees)
        Write_Tree(writer, tree);
    // Sorted before the cut, so that the notes kept are the first of the walk and not the first
    // found.
    std::vector<const Found_Note*> notes = In_Walk_Order(found);
    std::size_t said = std::min<std::size_t>(notes.size(), note_limit);
    writer.Number(said);
    for (std::size_t i = 0; i < said; ++i)
        Write_Note(writer, *notes[i]);
    // Notes past the limit shrink to a count for each tree: three in tree 4 and two in tree 9
    // become the pairs 4, 3 and 9, 2. Where nothing is cut, a count of zero is still written,
    // which Decode expects.
    std::map<std::uint64_t, std::uint64_t> cut;
    for (std::size_t i = said; i < notes.size(); ++i)
        ++cut[Tree_Of(*notes[i])];
    writer.Number(cut.size());
    for (const auto& [position, count] : cut) {
        writer.Number(position);
        writer.Number(count);
    }
    return writer.bytes;
}

// The start directory's own files are rank 0's to read: another rank's
// findings never hold them.
bool Decode(const Bytes& bytes, Rank_Found& found)
{
    Reader reader{bytes};
    found.found.given_up = reader.Number() != 0;
    found.found.first_left = reader.Number();
    // Five numbers at least: the position, the name's length and three totals.
    for (std::uint64_t count = reader.Count(5 * number_bytes); count > 0; --count)
        found.found.trees.push_back(Read_Tree(reader));
    // Four numbers at least: the order's count, the unreadable mark, the path's length and the
    // error.
    for (std::uint64_t count = reader.Count(4 * number_bytes); count > 0; --count)
        found.found.notes.push_back(Read_Note(reader));
    for (std::uint64_t count = reader.Count(2 * number_bytes); count > 0; --count) {
        Notes_Cut cut;
        cut.position = reader.Number();
        cut.count = reader.Number();
        found.cut.push_back(cut);
    }
    return reader.Whole();
}
