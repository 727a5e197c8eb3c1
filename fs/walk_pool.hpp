// The state of the walk in threads, and its protocol: what every thread of
// the engine (walk_pool.cpp) and of the sharing with other walks
// (walk_shared.cpp) may touch, and under what. Only those files include it.
//
// The protocol, field by field:
// - A Pool lives from before the walk's first thread starts until after the
//   last is joined (on the stack of Walk_Alone, or in a Shared_Walk).
// - Fixed before any thread starts, then only read, by any thread: count,
//   start_path, start (the pointer; the task as any task), most_wanted,
//   shared.
// - Atomic, changed by any thread without the lock: progress, examined; in
//   a Tree, total, directories, files and tasks; in a Dir_Task, holds. A
//   Tree's position, batch, row and name, and every Place, are set when
//   made, then only read.
// - Under pool.done_lock, which may be taken with pool.lock held: parts,
//   rows_ended, and each Row_Batch's large. A thread adds the sums of the
//   rows it ended to rows_ended before it leaves Work, and the calling
//   thread those it ended after, before Found.
// - Under pool.lock, read and changed only with it held: every field listed
//   below it, up to done_lock. Threads wait for work on work_ready, under it.
// - After every thread is joined, by the thread that joined them: all of it.
// - A Worker belongs to one thread: the calling thread's (Walk_Alone's, or
//   the Shared_Walk's watching thread's), or the helper's that made it.
//
// A Row_Batch, put in rows under the lock by the thread that examined its
// batch, with a count a row: then its rows' names are only read, and each
// row's total and counts are written once, by the thread that ends its tree
// (Finish_Tree), without the lock. A Tree is made when its top directory is
// taken to be opened, or given by its path; each Dir_Task in it counts in
// tasks, and the thread that deletes the last ends it: so what its walk
// added is there for it to read.
//
// A Dir_Task, made by one thread and published on the stack under the lock:
// - parent, place, path_length, tree, from_start: set when it is made, then
//   only read; parent is cleared by the thread that opens it.
// - dir: set by the thread that opens it, before the task is published
//   again, then only read until the last hold closes it.
// - listed, next_position and given: its reading's. Whoever takes the task
//   from the stack holds its reading alone until it puts the task back
//   (Hand_On_The_Rest, Hand_Out, Read_Asked) or lets go of it; it changes
//   these only before it puts the task back. The caller's thread of a
//   shared walk takes tasks from the stack only under the lock, and gives
//   them away or puts them back under the same lock, reading nothing.
// - asked: set under pool.lock by the caller's thread of a shared walk, as
//   it puts the task back on top; let go of under pool.lock by the thread
//   that took it and read the batches asked for, or with the task.
// - holds: atomic. Its reading holds one, each subdirectory found and not
//   yet opened one, each piece lent on its handle one; the last let go
//   closes the directory (or lets go of the task whose handle it is on) and
//   deletes the task.
//
// A directory handle (dir_reader.hpp): one thread at a time reads it, the
// one that holds its task's reading. The entries of a batch read from it are
// examined through it by the thread that read them, or by the thread a piece
// of them is lent to, while the next batch is read on another thread: so
// examining runs at once with reading and with other examining, never after
// the handle is closed (each examiner holds the task).
#pragma once

#include "fs/dir_reader.hpp"
#include "fs/walk_found.hpp"
#include "fs/walk_trees.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where the walk waits on the file system (a cold cache, a network share,
// FUSE), requests in flight count, not CPUs: the pool may grow to this many.
inline constexpr std::size_t threads_when_waiting = 256;

// A tree being walked, an immediate subdirectory of the start directory:
// one whose row this walk read, or a part of one given by its path. What
// its walk needs until the last of its directories is done.
struct Tree {
    std::uint64_t position;      // its row's (Row_Position)
    Row_Batch* batch = nullptr;  // where this walk read its row
    Dir_Row row = nullptr;
    std::string name{};          // a part's
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> directories{0};
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::size_t> tasks{0};  // its Dir_Tasks not yet deleted
};

// The rows of a batch whose trees are still to be opened, from next on.
struct Row_Tops {
    std::uint64_t first;  // the batch's position
    Row_Batch* batch;
    Dir_Cursor next;
    std::size_t index = 0;  // of next
};

// A directory's name, its position among its parent's entries and the place
// of its parent: with those above it, its path and its order. Shared by the
// places below it, so that a place costs the same at any depth.
struct Place {
    std::shared_ptr<const Place> up;  // empty for a tree's top directory
    std::string name;
    std::uint64_t position;
};

// Batches of a directory that a shared walk's caller asked for, for another
// walk, and its answer (walk_shared.cpp).
struct Asked_Batches;

// Entries that another walk read from a directory, for this one to examine.
struct Given_Batch {
    std::string entries;
    std::uint64_t position;  // of the first
};

// A directory to open and, once opened, to read batch by batch.
struct Dir_Task {
    // Until opened, the directory above, held; for a piece lent on another
    // task's handle, that task, held until the piece is done.
    Dir_Task* parent;
    std::shared_ptr<const Place> place;  // empty for the start directory
    std::size_t path_length;             // of its path as the scanner forms it, before
                                         // a subdirectory's separator (see Dir_Length)
    Tree* tree;                          // nullptr for the start directory
    Dir_Handle dir = no_dir;             // once opened
    bool listed = false;                 // its first batch read
    bool from_start = false;             // given by its path: opened along it from the start
    std::uint64_t next_position = 0;     // of the next entry to read
    std::unique_ptr<Given_Batch> given{};  // where only these entries of it are this walk's
    std::shared_ptr<Asked_Batches> asked{};  // where its next batches are to be read for another walk
    // While opened: its reading, the subdirectories found in it and not yet
    // opened, and the pieces lent on its handle, each holding it.
    std::atomic<std::size_t> holds{0};
};

struct Pool {
    Progress_Count count;
    std::string start_path;
    Dir_Task* start = nullptr;
    std::size_t most_wanted = threads_when_waiting;  // threads where it waits
    bool shared = false;  // a walk shared with other walks (walk_shared.hpp)
    // Pieces of work finished, and every progress_every entries examined.
    std::atomic<std::uint64_t> progress{0};
    std::atomic<std::uint64_t> examined{0};  // entries

    std::mutex lock;
    // Guarded by lock.
    std::condition_variable work_ready;
    std::vector<Dir_Task*> stack;   // the next piece of work on top
    std::size_t unfinished = 0;     // pieces of work taken or on the stack
    std::size_t idle = 0;           // threads waiting for work
    std::size_t wanted = 1;         // threads the walk may have, the calling one too
    std::size_t running = 1;        // threads in the walk, the calling one too
    std::vector<std::thread> helpers;
    bool closed = false;            // no more helpers: the walk is over
    bool more_to_come = false;      // more work may be given: the threads wait for it
    Row_Batches rows;               // the start directory's, as its batches are examined
    // The trees still to open, taken one by one when the stack is empty, so
    // that a start directory of many holds few of them open at once.
    std::deque<Row_Tops> tops;
    std::size_t tops_waiting = 0;   // their rows
    std::vector<Found_Note> notes;
    std::uint64_t first_left = no_tree_left;  // the first tree left, by position
    bool start_failed = false;      // the start directory's own sum passed the largest:
                                    // it is unlisted, and first_left is 0
    bool given_up = false;          // memory ran out
    bool read_start = false;        // the start directory is read, not only its trees walked
    std::uint64_t start_files = 0;
    std::uint64_t start_bytes = 0;

    std::mutex done_lock;
    std::vector<Found_Tree> parts;  // of a shared walk, the trees done
    Row_Sums rows_ended;            // of the others, the trees done
};

// What one thread gathers from a batch before it hands it to the pool.
struct Worker {
    std::unique_ptr<char[]> buffer{new char[batch_size]};
    std::vector<Dir_Task*> found;
    // The rows of the subdirectories found in the batch of the start
    // directory being examined, whose first entry is at rows_batch.
    Dir_List rows;
    std::uint64_t rows_batch = 0;
    std::vector<Found_Note> notes;
    std::uint64_t first_left = no_tree_left;
    bool start_failed = false;
    // The calling thread's watch over whether the walk waits.
    bool watching = false;
    std::chrono::steady_clock::time_point watched;
    double active = 0;        // Reader_Active_Seconds then
    double idle_seconds = 0;  // waiting for work since then
    std::uint64_t examined = 0;  // the pool's then
    bool waited = false;         // at the last watch
    // Threads on trial: the entries a second before them, 0 where none are,
    // and the threads wanted before them.
    double rate_before = 0;
    std::size_t wanted_before = 0;
};

// The next batch of a directory, read into the worker's buffer by the
// thread that holds the task's reading.
struct Batch_Read {
    std::size_t length = 0;
    std::uint64_t position = 0;  // of its first entry
    std::uint64_t entries = 0;
    bool more_to_read = false;
    bool first_batch = false;
    bool rest_to_read = false;  // by this thread, after this batch: not handed on
};

// Does the piece of work task, which this thread took, and returns the piece
// it does next, if any. The one place where a shared walk hooks into the
// engine: walk_shared.cpp defines it where a walk may be shared,
// walk_alone.cpp where it never is.
Dir_Task* Do_Task(Pool& pool, Worker& worker, Dir_Task* task);

// The engine, for Do_Task and the sharing.

// The length of path before a subdirectory's separator: a root's path ("/",
// "C:\") already ends in it.
std::size_t Dir_Length(const std::string& path);

// Lets go of count holds on task; the last closes its directory, or lets
// go of the task whose handle it is on.
void Release(Pool& pool, Dir_Task* task, std::size_t count = 1);

// Counts task, just made, in its tree's tasks; returns it.
Dir_Task* In_Tree(Dir_Task* task);

// Deletes task; the last of its tree's ends the tree.
void Delete_Task(Pool& pool, Dir_Task* task);

// Called with pool.lock held, where tops waits: the next row whose tree is
// to be opened, of the first batch waiting, or of the last where last; its
// position in position.
Dir_Row Next_Top(Pool& pool, bool last, std::uint64_t& position);

// Called with pool.lock held, for a piece of work done or dropped.
void Count_Finished(Pool& pool);

// Called with pool.lock held: whether the tree at position is left (by its
// own walk, another's, or the start directory's), or the walk gave up.
bool Tree_Left(const Pool& pool, std::uint64_t position);

// Called with pool.lock held: whether task is work no longer to be done: in
// a tree left, or in the start directory where it failed or the walk gave up.
bool Is_Left(const Pool& pool, const Dir_Task* task);

// Called with pool.lock held: starts a helper where work waits that no
// thread is idle for, up to the threads wanted.
void Start_Helper(Pool& pool);

// Called with pool.lock held: puts pieces of work on the stack, the last
// on top, and wakes threads for them.
void Push_Work(Pool& pool, Dir_Task* const* tasks, std::size_t count);

// Called with pool.lock held: takes what the worker gathered.
void Gather(Pool& pool, Worker& worker);

// Reads the next batch of task's directory, which this thread holds, into
// the worker's buffer; a read that fails is noted.
Batch_Read Read_Entries(const Pool& pool, Worker& worker, Dir_Task* task);

// Opens task's directory by its name in its parent's.
Dir_Task* Open_Task(Pool& pool, Worker& worker, Dir_Task* task);

// Takes dir, opened for task with access, or no_dir where it could not be:
// returns task where it is to be read next by this thread, else the next
// piece of work there is.
Dir_Task* Opened(Pool& pool, Worker& worker, Dir_Task* task, Dir_Handle dir, Dir_Access access);

// Reads the next batch of task's directory and, where there may be more,
// hands the rest on at once unless much work waits.
Batch_Read Read_Batch(Pool& pool, Worker& worker, Dir_Task* task);

// Examines the entries in the length bytes of the worker's buffer, read from
// task's directory, the first at position, and totals them: the first batch
// of the directory where first_batch. Hands out what was found, with the
// rest of task where rest_to_read, and returns what this thread walks next.
Dir_Task* Total_Entries(Pool& pool, Worker& worker, Dir_Task* task, std::size_t length,
                        std::uint64_t position, bool first_batch, bool rest_to_read);

// A thread of the walk; the calling thread's, with its worker, also watches
// whether the walk waits.
void Work(Pool& pool, Worker* calling) noexcept;

// Starts a thread that works in pool as the calling thread does, with
// worker: a shared walk's, whose caller answers the other walks meanwhile.
// Throws std::system_error where no thread can start.
std::thread Start_Calling(Pool& pool, Worker& worker);

// The threads the walk may have, the calling one too: 0 where the system's
// limits leave room for none.
std::size_t Threads_Wanted();

// Opens the start directory for the pool, which is to walk with up to
// threads threads; false where it cannot be opened.
bool Open_Start(Pool& pool, std::size_t threads);

// Called with pool.lock held: reads the start directory, as the first piece
// of work.
void Push_Start(Pool& pool);

// Makes the calling thread's worker watch whether the walk waits, from now.
void Begin_Watch(Worker& worker);

// Waits for every helper; none starts once they are all joined.
void Join_Helpers(Pool& pool);

// Closes what a walk that gave up left on the stack.
void Drop_Stack(Pool& pool);

// What the walk found, its trees in order, after every thread is joined.
Walk_Found Found(Pool& pool);
