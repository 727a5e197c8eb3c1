/*
 * Packs the values the ranks exchange into bytes and unpacks them again. Each Encode fills a
 * Writer, and its Decode takes the fields back through a Reader in the same order. No field is
 * labelled in the bytes, so a change to one side needs the same change to the other. A list goes
 * as its count and then its items, which lets lists nest, as the names within a directory do.
 */
#include "mpi/wire.hpp"

#include <cstring>

namespace {

struct Writer {
    Bytes bytes;

    // Bools and sizes widen to 64 bits on the way in, so each number takes 8 bytes whatever its
    // field's type.
    void Number(std::uint64_t number)
    {
        const char* at = reinterpret_cast<const char*>(&number);
        bytes.insert(bytes.end(), at, at + sizeof number);
    }

    // The length goes first, so the text may hold any byte, zero included: "ab" becomes 8 bytes
    // holding 2, then its 2 bytes, 10 in all.
    void Text(const std::string& text)
    {
        Number(text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
};

// Reads what a Writer wrote; past the end, zeros and empty strings, which a
// rank of the same program never sends.
struct Reader {
    // Only a reference: the message must outlive the Reader.
    const Bytes& bytes;
    // Never passes bytes.size(), so the subtractions below cannot wrap.
    std::size_t at = 0;

    // Ends a list's loop once the bytes are used up, even where its count promises more items.
    bool More() const
    {
        return at < bytes.size();
    }

    std::uint64_t Number()
    {
        std::uint64_t number = 0;
        if (bytes.size() - at >= sizeof number) {
            // Copied rather than read through a pointer, since a text before it can leave the
            // number at an unaligned place.
            std::memcpy(&number, bytes.data() + at, sizeof number);
            at += sizeof number;
        }
        return number;
    }

    std::string Text()
    {
        std::uint64_t length = Number();
        // Compared with what is left, as at + length could overflow for a huge length.
        if (length > bytes.size() - at)
            length = 0;
        std::string text(bytes.data() + at, length);
        at += length;
        return text;
    }
};

void Write_Dir(Writer& writer, const Shared_Dir& dir)
{
    // One count serves both lists, so positions must hold a number for each name.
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
    for (std::uint64_t count = reader.Number(); count > 0 && reader.More(); --count) {
        // The name and its position are read in separate statements, which fixes their order.
        dir.names.push_back(reader.Text());
        dir.positions.push_back(reader.Number());
    }
    dir.batch = reader.Text();
    dir.batch_position = reader.Number();
    return dir;
}

void Write_Note(Writer& writer, const Found_Note& note)
{
    writer.Number(note.order.size());
    for (std::uint64_t place : note.order)
        writer.Number(place);
    writer.Number(note.note.unreadable);
    writer.Text(note.note.path);
    // A negative error survives the trip: -1 goes as the largest 64-bit number and is narrowed
    // back to -1.
    writer.Number(static_cast<std::uint64_t>(note.note.error));
}

Found_Note Read_Note(Reader& reader)
{
    Found_Note note;
    for (std::uint64_t count = reader.Number(); count > 0 && reader.More(); --count)
        note.order.push_back(reader.Number());
    note.note.unreadable = reader.Number() != 0;
    note.note.path = reader.Text();
    note.note.error = static_cast<int>(reader.Number());
    return note;
}

}  // namespace

// Four numbers and the path's own bytes: for "/data", 32 + 5 = 37 bytes. An empty path still sends
// its length.
Bytes Encode(const Start_Facts& facts)
{
    Writer writer;
    writer.Number(static_cast<std::uint64_t>(facts.error));
    writer.Text(facts.path);
    writer.Number(facts.entries);
    writer.Number(facts.digest);
    return writer.bytes;
}

Start_Facts Decode_Start(const Bytes& bytes)
{
    Reader reader{bytes};
    Start_Facts facts;
    facts.error = static_cast<int>(reader.Number());
    facts.path = reader.Text();
    facts.entries = reader.Number();
    facts.digest = reader.Number();
    return facts;
}

Bytes Encode(const Rank_Load& load)
{
    Writer writer;
    writer.Number(load.load.waiting);
    writer.Number(load.load.idle);
    writer.Number(load.load.working);
    writer.Number(load.load.first_left);
    writer.Number(load.load.given_up);
    // Stands before progress, unlike a plain run through load's fields; Decode_Load keeps to this
    // order.
    writer.Number(load.work_taken);
    writer.Number(load.load.progress);
    return writer.bytes;
}

Rank_Load Decode_Load(const Bytes& bytes)
{
    Reader reader{bytes};
    Rank_Load load;
    load.load.waiting = reader.Number();
    load.load.idle = reader.Number();
    load.load.working = reader.Number() != 0;
    load.load.first_left = reader.Number();
    load.load.given_up = reader.Number() != 0;
    load.work_taken = reader.Number();
    load.load.progress = reader.Number();
    return load;
}

// An empty list is a count of 0, which is how a rank asked for directories answers that it has
// none to give.
Bytes Encode(const std::vector<Shared_Dir>& dirs)
{
    Writer writer;
    writer.Number(dirs.size());
    for (const Shared_Dir& dir : dirs)
        Write_Dir(writer, dir);
    return writer.bytes;
}

std::vector<Shared_Dir> Decode_Dirs(const Bytes& bytes)
{
    Reader reader{bytes};
    std::vector<Shared_Dir> dirs;
    for (std::uint64_t count = reader.Number(); count > 0 && reader.More(); --count)
        dirs.push_back(Read_Dir(reader));
    return dirs;
}

Bytes Encode(const Walk_Found& found)
{
    Writer writer;
    writer.Number(found.given_up);
    writer.Number(found.first_left);
    writer.Number(found.trees.size());
    for (const Found_Tree& tree : found.trees) {
        writer.Number(tree.position);
        writer.Text(tree.name);
        writer.Number(tree.total);
        writer.Number(tree.directories);
        writer.Number(tree.files);
    }
    // Follows straight after the last tree, so a field added to a tree on one side only would
    // shift this count and all the notes.
    writer.Number(found.notes.size());
    for (const Found_Note& note : found.notes)
        Write_Note(writer, note);
    return writer.bytes;
}

// The start directory's own files are rank 0's to read: another rank's
// findings never hold them.
Walk_Found Decode_Found(const Bytes& bytes)
{
    Reader reader{bytes};
    Walk_Found found;
    found.given_up = reader.Number() != 0;
    found.first_left = reader.Number();
    for (std::uint64_t count = reader.Number(); count > 0 && reader.More(); --count) {
        Found_Tree tree;
        tree.position = reader.Number();
        tree.name = reader.Text();
        tree.total = reader.Number();
        tree.directories = reader.Number();
        tree.files = reader.Number();
        found.trees.push_back(std::move(tree));
    }
    for (std::uint64_t count = reader.Number(); count > 0 && reader.More(); --count)
        found.notes.push_back(Read_Note(reader));
    return found;
}

Bytes Encode_Number(std::uint64_t number)
{
    Writer writer;
    writer.Number(number);
    return writer.bytes;
}

// Gives 0 where the message is shorter than a number.
std::uint64_t Decode_Number(const Bytes& bytes)
{
    Reader reader{bytes};
    return reader.Number();
}
