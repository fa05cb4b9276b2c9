// The file system, for the game and for scorecmp: opening only regular files, finding a file
// whatever the case of its name, and files that several programs share and that must never be
// lost, such as a score file ("guarded files").
//
// A guarded file is written only under an exclusive fcntl lock (fcntl record locks work over
// NFS too) held by every writer on the same objects: the lock file beside it (NAME.lock), and
// the file itself while it exists. A copy that finds a lock file it cannot lock does not write
// (it would exclude nobody); where no lock file exists or can be made (a folder the player may
// not write), the file itself is the lock everyone shares, since every writer locks it too. The
// writer reads the file again under the lock, so it can merge what others wrote, and then writes
// it one of two ways:
// - a private file (owned by the player and the player's group, one link, in a folder only the
//   player may write), or one that does not exist yet: into a temporary file beside it
//   (NAME.tmp.XXXXXX), flushed to the disk, then renamed over NAME. A kill at any moment leaves
//   the old file or the new one.
// - any other file (shared by a group, hard-linked, in a shared folder): in place, so its owner,
//   group, mode and links stay. First the old bytes go to a backup (NAME.bak beside it, through
//   a temporary file and a rename, so the backup is always whole; where the folder takes no new
//   file, a backup in the player's own folder: see useOwnFolder), then NAME is emptied, written
//   and flushed, then the backup is removed. A kill in the middle leaves NAME cut short beside a
//   backup.
// A reader that finds the file bad (the caller says what a good file is) reads the backup
// instead: the old contents. Temporaries left by a kill are removed by the next write under the
// lock. Every file and folder made in a folder its group may write is the group's to write too,
// whatever the umask (and carries the folder's group).
#pragma once

#include <cstdio>
#include <string>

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
};

enum class LockOutcome {
    Held,         // locked (for Shared: or nothing there to lock: a reader reads as it finds)
    Unlockable,   // a writer cannot take the lock everyone takes: it must not write
    Interrupted,  // interrupted() said so during the wait
    TimedOut,     // another program held the lock all the time
};

struct GuardedFileLock {
    int lockFile = -1;   // NAME.lock's descriptor, or -1
    int file = -1;       // the file's own, or -1
    LockOutcome outcome = LockOutcome::Unlockable;
    bool held() const { return outcome == LockOutcome::Held; }
};

// Takes the lock on the guarded file at path (a link is followed to its file). A lock file made
// here may be locked by every player who may write the file. A reader whose wait ends without
// the lock (TimedOut) may still read: the file is whole or its backup stands in for it.
GuardedFileLock lockGuardedFile(const std::string& path, GuardedLock kind,
                                const LockWait& wait = {});
void unlockGuardedFile(GuardedFileLock& lock);

// Tells whether bytes are a whole, good file of its kind.
using GoodFile = bool (*)(const std::string& bytes);

// Reads the guarded file whole into bytes; when the file is not good and a backup that is good
// is there (beside it, or in the player's own folder), the backup instead. False when the file
// is missing or not a regular file. The caller holds a lock (or accepts reading without one).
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
