// The file system, for the game and for scorecmp: opening only regular files, finding a file
// whatever the case of its name, and files that several programs share and that must never be
// lost, such as a score file ("guarded files").
//
// A guarded file is written only under an exclusive fcntl lock on a lock file beside it
// (NAME.lock; fcntl record locks work over NFS too). The writer reads the file again under the
// lock, so it can merge what others wrote, and then writes it one of two ways:
// - a private file (owned by the player and the player's group, one link, in a folder only the
//   player may write), or one that does not exist yet: into NAME.tmp, flushed to the disk, then
//   renamed over NAME. A kill at any moment leaves the old file or the new one.
// - any other file (shared by a group, hard-linked, in a shared folder): in place, so its owner,
//   group, mode and links stay. First the old bytes go to NAME.bak (through NAME.tmp and a
//   rename, so the backup is always whole), then NAME is emptied, written and flushed, then the
//   backup is removed. A kill in the middle leaves NAME cut short beside a backup.
// A reader (under a shared lock when the lock file exists) that finds a backup and a file with
// fewer line feeds than a whole file has reads the backup instead: the old contents. NAME.tmp
// has one fixed name, so a stray one left by a kill is removed by the next write under the lock.
// Where no backup can be made (a folder the player may not write), the file is rewritten in
// place without one, the best that folder allows.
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
// empty folder lifts the confinement.
void confineWritesTo(const std::string& folder);
// Whether a file may be made or written at path under the confinement (always, unconfined).
bool writesAllowedAt(const std::string& path);

// ---- Guarded files -------------------------------------------------------------------------

// Shared: for reading, through a lock file only if there is one. Exclusive: for writing; the
// lock file is made when it is missing. ExclusiveIfLockFile: for writing, through a lock file
// only if there is one (a tool writing a file that may or may not be a game's score file).
enum class GuardedLock { Shared, Exclusive, ExclusiveIfLockFile };

// Takes a lock on the guarded file at path (a link is followed to its file) and returns its
// descriptor for unlockGuardedFile, waiting while another program holds a conflicting one.
// A lock file made here gets the file's mode and group, so every player who may write the file
// may lock it; where no lock file can be made for Exclusive, the file itself is locked.
// -1: no lock could be had (unlockGuardedFile accepts it).
int lockGuardedFile(const std::string& path, GuardedLock kind);
void unlockGuardedFile(int lock);

// Reads the guarded file whole into bytes, or its backup when the file holds fewer than
// wholeLines line feeds and a backup is there. False when the file is missing or not a regular
// file. The caller holds a lock (or accepts reading without one).
bool readGuardedFile(const std::string& path, int wholeLines, std::string& bytes);

// Replaces the guarded file's contents with text as described above; old is the contents read
// under the same lock (null when the file did not exist), which the backup keeps. Call with the
// exclusive lock held. False when nothing was changed, or when the write failed part way (then
// the backup stands in for the file). A file the player may not write is left alone; a path that
// exists and is not a regular file is never written.
bool writeGuardedFile(const std::string& path, const std::string& text, const std::string* old);
