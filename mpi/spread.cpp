// Rank 0 leads the walk: it knows every rank's load as the rank last told
// it, gives a rank that has nothing left to do directories taken from the
// rank that has the most waiting (its own pool's, or another's, which sends
// them through rank 0), and ends the walk once no rank has work, none is
// on its way to one, and no rank has been asked for any: every directory is
// always in one of those places, so nothing is left unwalked. Each rank
// counts the work messages it has taken, so that a load told before work
// came is not taken for the load after it. Where a rank leaves a tree, rank
// 0 tells every rank to leave it, and the trees before it are walked all
// the same; what to do with the tree left is the scanner's walk's, as with
// the walk in threads alone.
#include "mpi/spread.hpp"

#include "fs/walk_shared.hpp"
#include "fs/walk_threads.hpp"
#include "fs/walk_trees.hpp"
#include "mpi/job.hpp"
#include "mpi/wire.hpp"
#include "report/messages.hpp"
#include "scan/exit.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool spreading = false;

// At most this many directories go to a rank at once, of half what the
// rank given from has waiting.
constexpr std::size_t most_given = 1024;

// The threads of a rank's walk, also where it waits on the file system:
// twice the requests a client keeps in flight (a Lustre client sends 8
// metadata requests at once), and no more, since each thread holds a
// directory that a rank with nothing to do cannot take.
constexpr std::size_t rank_threads = 16;

// A rank as rank 0 knows it.
struct Rank_Seen {
    Rank_Load told;              // its load, as it last told it
    std::uint64_t work_sent = 0; // work messages sent to it
    bool asked = false;          // for directories, not yet given
    int asked_for = 0;           // the rank they go to
    bool served = false;         // directories are being asked for it
    bool found = false;          // it sent what it found
    std::uint64_t progress = 0;  // its walk's, as last seen to change
    double progress_at = 0;      // when
};

struct Lead {
    Shared_Walk* own = nullptr;
    std::vector<Rank_Seen> ranks;  // rank 0's own walk at 0
    std::uint64_t left = no_tree_left;
    bool ending = false;
    int founds = 0;
    double beaten = 0;
    double rounded = 0;  // when the last round looked at the ranks' progress
    Walk_Found found;
    std::vector<Notes_Cut> notes_cut;  // of what the ranks found
};

void Not_Counted(std::uint64_t, std::uint64_t, std::uint64_t) {}

bool Is_Hungry(const Lead& lead, int rank)
{
    const Rank_Seen& seen = lead.ranks[rank];
    const Shared_Load& load = seen.told.load;
    return !lead.ending && !seen.served && seen.told.work_taken == seen.work_sent && load.idle > 0 &&
           load.waiting == 0 && !load.given_up;
}

void Send_Work(Lead& lead, int to, const std::vector<Shared_Dir>& dirs)
{
    if (to == 0) {
        Shared_Give(*lead.own, dirs);
        return;
    }
    ++lead.ranks[to].work_sent;
    Post(to, tag_work, Encode(dirs));
}

// The rank with the most work waiting, other than rank, that has not been
// asked already; -1 where none has any.
int Richest(const Lead& lead, int rank)
{
    int richest = -1;
    std::size_t most = 0;
    for (int other = 0; other < static_cast<int>(lead.ranks.size()); ++other) {
        const Rank_Seen& seen = lead.ranks[other];
        if (other != rank && !seen.asked && !seen.told.load.given_up && seen.told.load.waiting > most) {
            most = seen.told.load.waiting;
            richest = other;
        }
    }
    return richest;
}

// Asks the richest for work for rank: rank 0's own walk, whose threads
// answer as another rank does, or another rank.
void Feed(Lead& lead, int rank)
{
    int from = Richest(lead, rank);
    if (from < 0)
        return;
    Rank_Seen& giver = lead.ranks[from];
    std::size_t most = std::min(most_given, std::max<std::size_t>(1, giver.told.load.waiting / 2));
    if (from == 0)
        Shared_Ask(*lead.own, most, rank_threads);
    else
        Post(from, tag_steal, Encode(Number{most}));
    giver.asked = true;
    giver.asked_for = rank;
    giver.told.load.waiting -= std::min(giver.told.load.waiting, most);
    lead.ranks[rank].served = true;
}

void Take_Given(Lead& lead, int from, const std::vector<Shared_Dir>& dirs)
{
    Rank_Seen& giver = lead.ranks[from];
    int to = giver.asked_for;
    giver.asked = false;
    lead.ranks[to].served = false;
    if (dirs.empty())
        giver.told.load.waiting = 0;  // until it tells otherwise
    else if (!lead.ending)
        Send_Work(lead, to, dirs);
}

void Take_Message(Lead& lead, Message& message)
{
    Rank_Seen& seen = lead.ranks[message.from];
    switch (message.tag) {
    case tag_load:
        seen.told = Take<Rank_Load>(message);
        break;
    case tag_given:
        Take_Given(lead, message.from, Take<std::vector<Shared_Dir>>(message));
        break;
    case tag_found: {
        Rank_Found found = Take<Rank_Found>(message);
        Add_Found(lead.found, std::move(found.found));
        lead.notes_cut.insert(lead.notes_cut.end(), found.cut.begin(), found.cut.end());
        seen.found = true;
        ++lead.founds;
        break;
    }
    default:
        break;
    }
}

// Tells every rank the first tree left, where one left it or any before.
void Spread_Leave(Lead& lead)
{
    std::uint64_t left = lead.left;
    for (const Rank_Seen& seen : lead.ranks)
        left = std::min(left, seen.told.load.first_left);
    if (left >= lead.left)
        return;
    lead.left = left;
    if (lead.own != nullptr)
        Shared_Leave(*lead.own, left);
    for (int rank = 1; rank < static_cast<int>(lead.ranks.size()); ++rank)
        Post(rank, tag_leave, Encode(Number{left}));
}

bool Is_Done(const Lead& lead)
{
    for (const Rank_Seen& seen : lead.ranks) {
        const Shared_Load& load = seen.told.load;
        bool busy = load.working && !load.given_up;
        if (busy || seen.asked || seen.served || seen.told.work_taken != seen.work_sent)
            return false;
    }
    return true;
}

void End_Walk(Lead& lead)
{
    lead.ending = true;
    if (lead.own != nullptr)
        Shared_End(*lead.own);
    for (int rank = 1; rank < static_cast<int>(lead.ranks.size()); ++rank)
        Post(rank, tag_end, {});
}

// Every beat, tells each rank that rank 0 is there, and ends the job where
// one has not been heard from for too long.
void Keep_Beat(Lead& lead)
{
    double now = Job_Clock();
    for (int rank = 1; rank < static_cast<int>(lead.ranks.size()); ++rank)
        if (!lead.ranks[rank].found)
            Check_Answer(rank);
    if (now - lead.beaten < beat_seconds)
        return;
    lead.beaten = now;
    for (int rank = 1; rank < static_cast<int>(lead.ranks.size()); ++rank)
        if (!lead.ranks[rank].found)
            Post(rank, tag_ping, {});
}

// Ends the job where a rank's walk has had work and no answer from the file
// system for the file-system bound. Where rank 0 was itself held up
// (stopped), every rank has the bound again from then.
void Check_Progress(Lead& lead)
{
    double now = Job_Clock();
    bool held_up = now - lead.rounded > Bounds().answer / 2.0;
    lead.rounded = now;
    for (int rank = 0; rank < static_cast<int>(lead.ranks.size()); ++rank) {
        Rank_Seen& seen = lead.ranks[rank];
        const Shared_Load& load = seen.told.load;
        if (held_up || !load.working || load.given_up || seen.found || load.progress != seen.progress) {
            seen.progress = load.progress;
            seen.progress_at = now;
        } else if (now - seen.progress_at > Bounds().file_system) {
            char line[sizeof no_file_system_format + 32];
            std::snprintf(line, sizeof line, no_file_system_format, rank, Bounds().file_system);
            Abort_Job(line);
        }
    }
}

// One round of the lead: what came, the loads, the leaves, the work handed
// out and the end. False once the walk is over everywhere.
bool Lead_Round(Lead& lead)
{
    bool came = false;
    Message message;
    while (Receive(message)) {
        Take_Message(lead, message);
        came = true;
    }
    Rank_Seen& own = lead.ranks[0];
    std::vector<Shared_Dir> given;
    if (own.asked && Shared_Answer(*lead.own, given))
        Take_Given(lead, 0, given);
    if (lead.own != nullptr)
        own.told.load = Shared_Look(*lead.own);
    own.told.work_taken = own.work_sent;
    Spread_Leave(lead);
    if (!lead.ending) {
        for (int rank = 0; rank < static_cast<int>(lead.ranks.size()); ++rank)
            if (Is_Hungry(lead, rank))
                Feed(lead, rank);
        if (Is_Done(lead))
            End_Walk(lead);
    }
    bool own_done = !own.told.load.working || own.told.load.given_up;
    if (lead.ending && own_done && lead.founds == static_cast<int>(lead.ranks.size()) - 1)
        return false;
    Check_Progress(lead);
    Keep_Beat(lead);
    if (!came)
        Pause();
    return true;
}

Trees_Walked Lead_Walk(Dir_List& list, Progress_Count count)
{
    Lead lead;
    lead.own = Shared_Open(count, true, rank_threads);
    lead.ranks.resize(static_cast<std::size_t>(Job_Size()));
    while (Lead_Round(lead)) {
    }
    if (lead.own != nullptr)
        Add_Found(lead.found, Shared_Close(lead.own));
    Leave_Job();
    spreading = false;
    std::uint64_t unsaid = 0;
    for (const Notes_Cut& cut : lead.notes_cut)
        unsaid += cut.position < lead.found.first_left ? cut.count : 0;
    Trees_Walked walked = In_Order(std::move(lead.found), list);
    walked.notes_unsaid = walked.listed ? unsaid : 0;
    return walked;
}

// A rank's part: what it was told and what it tells.
struct Serving {
    Shared_Walk* walk = nullptr;
    std::uint64_t work_taken = 0;
    bool ending = false;
    double told_at = 0;
    Rank_Load told;
};

void Serve_Message(Serving& serving, const Message& message)
{
    switch (message.tag) {
    case tag_work:
        ++serving.work_taken;
        if (serving.walk != nullptr)
            Shared_Give(*serving.walk, Take<std::vector<Shared_Dir>>(message));
        break;
    case tag_steal:
        if (serving.walk != nullptr)
            Shared_Ask(*serving.walk, Take<Number>(message).value, rank_threads);
        else
            Post(0, tag_given, Encode(std::vector<Shared_Dir>{}));
        break;
    case tag_leave:
        if (serving.walk != nullptr)
            Shared_Leave(*serving.walk, Take<Number>(message).value);
        break;
    case tag_end:
        serving.ending = true;
        if (serving.walk != nullptr)
            Shared_End(*serving.walk);
        break;
    default:
        break;
    }
}

// Gives rank 0 what its walk's threads took for it, once they have.
void Give_Taken(Serving& serving)
{
    std::vector<Shared_Dir> dirs;
    if (serving.walk == nullptr || !Shared_Answer(*serving.walk, dirs))
        return;
    Post(0, tag_given, Encode(dirs));
    if (!dirs.empty())
        serving.told_at = -beat_seconds;  // rank 0 counts what it asked for as gone: tell what is left
}

// Whether a load tells rank 0 anything new: it decides by these, and gives
// half of what it last heard waits, so a count that has more than doubled
// is told too (a beat later, ranks would have starved on the old one).
bool Differs(const Rank_Load& a, const Rank_Load& b)
{
    return (a.load.waiting == 0) != (b.load.waiting == 0) || a.load.waiting / 2 > b.load.waiting ||
           (a.load.idle == 0) != (b.load.idle == 0) ||
           a.load.working != b.load.working || a.load.first_left != b.load.first_left ||
           a.work_taken != b.work_taken;
}

// Tells rank 0 the rank's load where it changed, and every beat.
void Tell_Load(Serving& serving, const Shared_Load& load)
{
    Rank_Load now{load, serving.work_taken};
    double clock = Job_Clock();
    if (!Differs(now, serving.told) && clock - serving.told_at < beat_seconds)
        return;
    serving.told = now;
    serving.told_at = clock;
    Post(0, tag_load, Encode(now));
}

}  // namespace

void Spread_Over_Job()
{
    spreading = Job_Size() > 1;
}

Trees_Walked walk_trees(Dir_List& list, Progress_Count count)
{
    if (!spreading)
        return Walk_Alone(list, count);
    return Lead_Walk(list, count);
}

void Serve_Job()
{
    Serving serving;
    serving.walk = Shared_Open(Not_Counted, false, rank_threads);
    // A rank without a walk has no thread idle: it is never given work.
    serving.told.work_taken = ~std::uint64_t{0};
    for (;;) {
        bool came = false;
        Message message;
        while (Receive(message)) {
            Serve_Message(serving, message);
            came = true;
        }
        Give_Taken(serving);
        Shared_Load load = serving.walk != nullptr ? Shared_Look(*serving.walk) : Shared_Load{};
        if (load.given_up)
            End_Out_Of_Memory();
        if (serving.ending && !load.working)
            break;
        Tell_Load(serving, load);
        Check_Answer(0);
        if (!came)
            Pause();
    }
    Walk_Found found = serving.walk != nullptr ? Shared_Close(serving.walk) : Walk_Found{};
    Post(0, tag_found, Encode(found));
    Leave_Job();
}
