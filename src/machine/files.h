// The file system, for the game and for scorecmp: opening only regular files, finding a file
// whatever the case of its name, files that several programs share and that must never be
// lost, such as a score file ("guarded files"), and small records a program keeps in a folder
// of its own until it can use them ("kept files").
//
// A guarded file is written only under an exclusive fcntl lock (fcntl record locks work over
// NFS too) held by every writer on the same objects: the lock file beside it (NAME.lock), and
// the file itself while it exists. A copy that cannot use the lock file (another player's that
// it may not write, a directory or a link in its place, locks that fail there) locks the file
// itself alone, which every other writer locks too, and checks that the file it locked is still
// the one at the path; where the file cannot be locked either (missing, not writable, locks
// failing), it does not write and tells which file stopped it and why. The writer reads the
// file again under the lock, so it can merge what others wrote, and then writes it one of two
// ways:
// - a private file (owned by the player and the player's group, one link, in a folder only the
//   player may write), or one that does not exist yet: into a temporary file beside it
//   (NAME.tmp.XXXXXX), flushed to the disk, then renamed over NAME. A kill at any moment leaves
//   the old file or the new one.
// - any other file (shared by a group, hard-linked, in a shared folder): in place, so its owner,
//   group, mode and links stay. First a backup is made (NAME.bak beside it, through a temporary
//   file and a rename, so the backup is always whole; where the folder takes no new file, or
//   the NAME.bak there is another player's, a backup in the player's own folder named by the
//   file's device and inode). The backup names the file (device and inode) and holds both the
//   old contents and the new. Then the new bytes are written over the old from the start, the
//   file is cut to their length and flushed, and the backups are removed.
// A reader uses a backup only while the file is caught in the middle of that write: the same
// file, and its bytes the new contents' first bytes followed by the old contents' rest. Then
// it reads the old contents. A file emptied or made anew by hand, or one that a later write has
// finished, never matches, so a backup a kill left behind never brings old rows back.
// Temporaries left by a kill (the file's, its backup's) are removed by the next write under the
// lock. Every file and folder made in a folder its group may write is the group's to write too,
// whatever the umask (and carries the folder's group).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// True when path names a regular file (a link is followed).
bool isRegularFile(const std::string& path);

// fopen for data files ("r", "rb", "w", "wb", "w+"): the stream, or null unless path is a
// regular file. A FIFO, a device or a directory is refused at once, without blocking; a file
// opened for writing is emptied only once it is known to be regular. "w" modes create a missing
// file as fopen does.
std::FILE* openRegularFile(const char* path, const char* mode);

// The whole of a regular file into bytes; false when path is missing or no regular file (a
// FIFO is refused at once, never waited on).
bool readWholeFile(const std::string& path, std::string& bytes);
// The same, reading no more than maxBytes + 1 bytes: a larger file sets *tooLarge (bytes then
// holds its first maxBytes + 1 bytes).
bool readWholeFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes,
                       bool* tooLarge);
// Replaces the file at path by one holding text: written into PATH.tmp, flushed and renamed,
// so it is never found half written. False when it could not be written.
bool replaceFile(const std::string& path, const std::string& text);

// When candidate does not name a regular file as it stands, looks in its directory for a regular
// file whose own name matches ignoring ASCII case (the directories in front are taken as they
// stand); of several, the first in byte order. On success candidate becomes that path.
bool findFileIgnoringCase(std::string& candidate);

// The current working directory, or "." when it cannot be told.
std::string currentDirectory();

// From now on nothing is written outside folder: opening a file there for writing fails, and so
// does writing a guarded file. A replay runs so, since a recording is a file from anyone. An
// empty folder lifts the confinement. The confining folder is a replay's own, thrown away when
// it ends: files written there are not flushed to the disk (nothing there must outlive a crash).
void confineWritesTo(const std::string& folder);
// Whether a file may be made or written at path under the confinement (always, unconfined).
bool writesAllowedAt(const std::string& path);

// ---- Guarded files -------------------------------------------------------------------------

// The folder of the player's own files (private, made 0700 when first needed), where a guarded
// file in a folder that takes no new file keeps its backup. "" (the default): no such backups.
void useOwnFolder(const std::string& folder);
const std::string& ownFolder();

// Shared: for reading. Exclusive: for writing; the lock file is made when it is missing.
// ExclusiveIfLockFile: for writing, making no lock file (a tool writing a file that may or may
// not be a game's score file).
enum class GuardedLock { Shared, Exclusive, ExclusiveIfLockFile };

// How long a lock is waited for while another program holds it, and what is told meanwhile.
struct LockWait {
    int noticeAfterMilliseconds = 1500;   // notice() is called once when the wait lasts so long
    int giveUpAfterMilliseconds = 10000;  // then the wait ends: TimedOut
    void (*notice)() = nullptr;
    bool (*interrupted)() = nullptr;      // looked at all the time: true ends the wait at once
    int wakeFd = -1;                      // becomes readable when interrupted() may have turned
    void (*show)() = nullptr;             // called between the tries (the screen is shown)
};

enum class LockOutcome {
    Held,         // locked (for Shared: or nothing there to lock: a reader reads as it finds)
    Unlockable,   // a writer cannot take the lock everyone takes: it must not write
    Interrupted,  // interrupted() said so during the wait
    TimedOut,     // another program held the lock all the time
};

// Why a writer could take no lock, for the player to put right.
enum class LockProblem {
    None,
    NotWritable,   // the file is there, but not for this player to write (another's, root's)
    NotAFile,      // a directory, a link or another kind of file stands in its place
    LocksFail,     // the file system refuses locks (as NFS without its lock service does)
    Missing,       // neither a usable lock file nor the file itself is there to lock
};

struct GuardedFileLock {
    int lockFile = -1;   // NAME.lock's descriptor, or -1
    int file = -1;       // the file's own, or -1
    LockOutcome outcome = LockOutcome::Unlockable;
    // Unlockable: the file that stopped the writer (the lock file, or the file itself) and why.
    std::string blocker;
    LockProblem problem = LockProblem::None;
    bool held() const { return outcome == LockOutcome::Held; }
};

// Takes the lock on the guarded file at path (a link is followed to its file). A lock file made
// here may be locked by every player who may write the file. A writer that cannot use the lock
// file locks the file itself alone (see above). A reader whose wait ends without the lock
// (TimedOut) may still read: the file is whole or its backup stands in for it.
GuardedFileLock lockGuardedFile(const std::string& path, GuardedLock kind,
                                const LockWait& wait = {});
void unlockGuardedFile(GuardedFileLock& lock);

// Tells whether bytes are a whole, good file of its kind.
using GoodFile = bool (*)(const std::string& bytes);

// Reads the guarded file whole into bytes; when the file is caught in the middle of a write in
// place and its backup (beside it, or in the player's own folder) shows it, the old contents
// the backup keeps, if they are good. False when the file is missing or not a regular file.
// The caller holds a lock (or accepts reading without one).
bool readGuardedFile(const std::string& path, GoodFile good, std::string& bytes);

// How a write of a guarded file ended.
enum class GuardedWrite {
    Written,     // the new contents are in the file and on the disk
    Unsynced,    // they are in the file, but flushing them to the disk failed
    NotWritten,  // the file holds the old contents (or its backup stands in for it)
};
// Replaces the guarded file's contents with text as described above; old is the contents read
// under the same lock (null when the file did not exist), which the backup keeps. Call with the
// exclusive lock held. A file the player may not write is left alone; a path that exists and is
// not a regular file is never written.
GuardedWrite writeGuardedFile(const std::string& path, const std::string& text,
                              const std::string* old);
// What a backup of the file with this device and inode holds while text is written over old.
std::string guardedBackupText(std::uint64_t device, std::uint64_t inode, const std::string& old,
                              const std::string& text);

// The path with its links followed (the folder's, when the file itself is missing), for naming
// a file the same way whatever way it was reached.
std::string resolvedPath(const std::string& path);
// The device and inode of the file at path (a link followed); false when it is missing.
bool fileIdentity(const std::string& path, std::uint64_t& device, std::uint64_t& inode);

// ---- Kept files ------------------------------------------------------------------------------

// Records a program keeps in a folder of its own, one file each, so that any number of copies
// may add and use them at once without a lock: a record is written into a temporary file
// (PREFIXXXXXXX.tmp, locked while it is written, so that only one its writer abandoned is ever
// removed), flushed, then given a name no other file has (PREFIXXXXXXXSUFFIX) by a link that
// never replaces a file. So a record is whole when it is seen at all, and stays until its user
// removes it.
// Adds a record; false when the folder could not be made or the record not written and
// flushed. Temporaries abandoned by a kill are removed first.
bool addKeptFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                 const std::string& text);
struct KeptFile {
    std::string path;
    std::string text;
    bool tooLarge = false;   // longer than the limit read: text holds its start only
};
// The records in folder named PREFIX...SUFFIX (temporaries left out), in name order, each read
// up to maxBytes; at most maxFiles of them. Anything else of such a name (a directory, a FIFO)
// is left out too. Temporaries abandoned by a kill are removed first.
std::vector<KeptFile> readKeptFiles(const std::string& folder, const std::string& prefix,
                                    const std::string& suffix, std::size_t maxBytes,
                                    std::size_t maxFiles);
// Removes a record once it has been used (made durable); false when it could not be removed.
bool removeKeptFile(const std::string& path);
