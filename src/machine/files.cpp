// The file system: regular files only, names matched ignoring case, and guarded files written
// under a lock with a backup (see files.h for the design).
#include "machine/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>


#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "machine/xdg.h"

namespace {

bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 0x20);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 0x20);
        if (x != y) return false;
    }
    return *a == *b;
}

std::string directoryOf(const std::string& path) {
    std::string directory = std::filesystem::path(path).parent_path().string();
    return directory.empty() ? std::string(".") : directory;
}

// The file a path names, links followed, so that every link to a shared file takes the same
// lock and writes the file itself; the path as it stands when the file does not exist.
std::string resolved(const std::string& path) {
    std::string file = path;
    if (char* target = ::realpath(path.c_str(), nullptr)) {
        file = target;
        std::free(target);
    }
    return file;
}

// Opens path only when it is a regular file. O_NONBLOCK keeps the open of a FIFO from waiting
// for a writer; it is cleared again, so reads and writes behave as usual.
int openRegular(const char* path, int flags, mode_t mode = 0666) {
    struct stat info {};
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return -1;
    int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool readRegular(const std::string& path, std::string& bytes,
                 std::size_t limit = static_cast<std::size_t>(-1)) {
    int fd = openRegular(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[4096];
    while (bytes.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Whether written files go to the disk before they count as written: not in a replay's folder
// (see confineWritesTo), which is thrown away, nor in the page.
bool flushing();

// Flushes a written file to the disk; true when it is there (or need not be).
bool flushFile(int fd) { return !flushing() || ::fsync(fd) == 0; }

// Makes a rename or an unlink in the folder durable.
void syncDirectoryOf(const std::string& path) {
    if (!flushing()) return;
    int directory = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

// Owned by the player and the player's group, one link, in a folder only the player may write:
// replacing it by a new file changes nothing anyone else could see.
bool isPrivate(const std::string& file, const struct stat& info) {
    struct stat folder {};
    return ::stat(directoryOf(file).c_str(), &folder) == 0 && info.st_uid == ::geteuid() &&
           info.st_gid == ::getegid() && info.st_nlink == 1 && folder.st_uid == ::geteuid() &&
           (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// In a folder its group may write, a new file or folder is the group's to write too, whatever
// the umask, and carries the folder's group (where the player belongs to it): so every player
// of the group can lock, write and replace what one of them made.
void shareWithFolderGroup(int fd, const std::string& folder, bool isFolder) {
    struct stat above {};
    struct stat info {};
    if (::stat(folder.c_str(), &above) != 0 || (above.st_mode & S_IWGRP) == 0 ||
        ::fstat(fd, &info) != 0) {
        return;
    }
    if (info.st_gid != above.st_gid && ::fchown(fd, static_cast<uid_t>(-1), above.st_gid) != 0) {
        // Not one of the player's groups: the new file keeps the player's own.
    }
    mode_t mode = (info.st_mode & 07777) | S_IRGRP | S_IWGRP | (isFolder ? S_IXGRP : 0);
    if (isFolder) mode |= above.st_mode & S_ISGID;
    ::fchmod(fd, mode);
}

// Gives a new file the group and mode of like (the file it stands in for), where allowed.
void takeGroupAndMode(int fd, const struct stat& like) {
    if (like.st_gid != ::getegid() && ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
        // Not one of the player's groups: the file keeps the player's own.
    }
    ::fchmod(fd, like.st_mode & 07777);
}

enum class Renamed { Done, Unsynced, NoNewFile, Failed };

// Writes text into a new temporary file beside target (TARGET.tmp.XXXXXX), flushes it and
// renames it to target. The new file gets the mode and group of like when given, else those a
// new file in that folder gets. NoNewFile: the folder takes no new file (not writable,
// read-only, or the name too long). Unsynced: renamed, but the flush to the disk failed.
Renamed writeByRename(const std::string& target, const std::string& text,
                      const struct stat* like) {
    std::string temporary = target + ".tmp.XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG
                   ? Renamed::NoNewFile
                   : Renamed::Failed;
    }
    if (like != nullptr) {
        takeGroupAndMode(fd, *like);
    } else {
        // mkostemp makes 0600; a new file gets the mode the umask gives, as open would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        shareWithFolderGroup(fd, directoryOf(target), false);
    }
    bool ok = writeAll(fd, text);
    const bool synced = ok && flushFile(fd);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return Renamed::Failed;
    }
    syncDirectoryOf(target);
    return synced ? Renamed::Done : Renamed::Unsynced;
}

// Writes text over the file's bytes from the start and cuts it to text's length, keeping the file
// itself (owner, group, mode, links). It is never emptied on the way: a kill leaves the new
// bytes' start followed by the old bytes' rest, which its backup tells from any other contents.
GuardedWrite rewriteInPlace(const std::string& file, const std::string& text) {
    int fd = openRegular(file.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return GuardedWrite::NotWritten;
    bool ok = writeAll(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    const bool synced = ok && flushFile(fd);
    if (::close(fd) != 0 && !ok) ok = false;
    if (!ok) return GuardedWrite::NotWritten;
    return synced ? GuardedWrite::Written : GuardedWrite::Unsynced;
}

// The one folder this run may write in, when it is confined (a replay); "" when it is not.
std::string gWriteFolder;

bool flushing() {
#ifdef __EMSCRIPTEN__
    // The page's files live in memory, and its host keeps them in the browser's storage itself;
    // a flush there would wait for that storage, a wait the page's game cannot make.
    return false;
#else
    return gWriteFolder.empty();
#endif
}

// A path the run may write: anywhere, or in the confining folder itself.
bool mayWrite(const std::string& path) {
    if (gWriteFolder.empty()) return true;
    std::string folder = std::filesystem::path(path).parent_path().string();
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (real == nullptr) return false;
    const bool inside = gWriteFolder == real;
    std::free(real);
    return inside;
}

}  // namespace

void confineWritesTo(const std::string& folder) {
    if (folder.empty()) {
        gWriteFolder.clear();
        return;
    }
    char* real = ::realpath(folder.c_str(), nullptr);
    gWriteFolder = real != nullptr ? real : folder;
    std::free(real);
}

bool writesAllowedAt(const std::string& path) { return mayWrite(path); }

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::FILE* openRegularFile(const char* path, const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    if (mode[0] == 'r') {
        flags = update ? O_RDWR : O_RDONLY;
    } else if (mode[0] == 'w') {
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
    } else {
        return nullptr;
    }
    if ((mode[0] == 'w' || update) && !mayWrite(path)) return nullptr;
    int fd = openRegular(path, flags);
    if (fd < 0) return nullptr;
    if (mode[0] == 'w' && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) ::close(fd);
    return stream;
}

bool readWholeFile(const std::string& path, std::string& bytes) { return readRegular(path, bytes); }

bool readWholeFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes,
                       bool* tooLarge) {
    if (!readRegular(path, bytes, maxBytes + 1)) return false;
    *tooLarge = bytes.size() > maxBytes;
    return true;
}

bool replaceFile(const std::string& path, const std::string& text) {
    if (!mayWrite(path)) return false;
    struct stat info {};
    const bool exists = ::lstat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) return false;
    // A file written again keeps its mode; a flush that failed still left the file whole.
    const Renamed renamed = writeByRename(path, text, exists ? &info : nullptr);
    return renamed == Renamed::Done || renamed == Renamed::Unsynced;
}

bool findFileIgnoringCase(std::string& candidate) {
    if (isRegularFile(candidate)) return true;
    const std::filesystem::path asGiven(candidate);
    const std::string base = asGiven.filename().string();
    if (base.empty()) return false;
    DIR* dir = ::opendir(directoryOf(candidate).c_str());
    if (dir == nullptr) return false;
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        if (!sameIgnoringCase(entry->d_name, base.c_str())) continue;
        std::string path = std::filesystem::path(asGiven).replace_filename(entry->d_name).string();
        if (!isRegularFile(path)) continue;
        if (best.empty() || path < best) best = path;
    }
    ::closedir(dir);
    if (best.empty()) return false;
    candidate = best;
    return true;
}

std::string currentDirectory() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
    return buffer;
}

// ---- Guarded files -------------------------------------------------------------------------

namespace {

std::string gOwnFolder;

// Opens a lock file without following a link and without waiting (a FIFO opens at once when
// asked for non-blocking); only a regular file or a FIFO is taken. -1 with errno as open left
// it, or EINVAL for another kind of file.
int openLockFile(const std::string& name, int flags) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    int fd = ::open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A lock file made by this player: whoever may write the file may lock it (it takes the file's
// mode and group), and in a folder its group may write, the group may.
void openLockFileToWriters(int fd, const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        takeGroupAndMode(fd, info);
        ::fchmod(fd, info.st_mode & 0666);
    }
    shareWithFolderGroup(fd, directoryOf(file), false);
}

using Clock = std::chrono::steady_clock;

#ifdef __EMSCRIPTEN__
// The page's file system has one program in it, and its C library knows no locks of open files
// (its record locks always succeed).
constexpr int kOpenFileSetLock = F_SETLK;
#else
constexpr int kOpenFileSetLock = F_OFD_SETLK;
#endif

// Waits for the lock of type on fd, sleeping between tries and waking at once on wakeFd.
LockOutcome waitForLock(int fd, short type, const LockWait& wait, Clock::time_point started,
                        bool& noticed) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (;;) {
        // Locks of the open file (not of the process), so that closing another descriptor of
        // the same file, as a read or a rewrite does, keeps the lock.
        if (::fcntl(fd, kOpenFileSetLock, &lock) == 0) return LockOutcome::Held;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return LockOutcome::Unlockable;
        if (wait.interrupted != nullptr && wait.interrupted()) return LockOutcome::Interrupted;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                Clock::now() - started).count();
        if (waited >= wait.giveUpAfterMilliseconds) return LockOutcome::TimedOut;
        if (!noticed && waited >= wait.noticeAfterMilliseconds) {
            noticed = true;
            if (wait.notice != nullptr) wait.notice();
        }
        if (wait.show != nullptr) wait.show();
        struct pollfd wake {wait.wakeFd, POLLIN, 0};
        ::poll(&wake, 1, 20);
    }
}

// The file's own descriptor for its lock: opened for writing (a write lock needs it) or for
// reading, a regular file only. -1 when it is missing or cannot be opened so.
int openFileForLock(const std::string& file, bool write) {
    return openRegular(file.c_str(), (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW);
}

bool sameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Removes from folder the temporaries of base that a write killed half way left: BASE.tmp and
// BASE.tmp.XXXXXX. Called under the lock of the file they were for, so none is in use; one of
// another player's that this player may not remove stays, and blocks nothing (every temporary
// has a name of its own).
void removeTemporariesOf(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string temporary = base + ".tmp";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == temporary || name.rfind(temporary + ".", 0) == 0) {
            ::unlink((std::filesystem::path(folder) / name).c_str());
        }
    }
    ::closedir(dir);
}

// The backup of a file in the player's own folder, named by the file's device and inode so
// that every name of the file finds it.
std::string ownBackupOf(const struct stat& info) {
    if (gOwnFolder.empty()) return "";
    return gOwnFolder + "/backup-" + std::to_string(static_cast<unsigned long long>(info.st_dev)) +
           "-" + std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// The temporaries of the file, of its backup beside it and of its backup in the player's own
// folder (removed under the lock).
void removeStrayTemporaries(const std::string& file) {
    const std::string base = std::filesystem::path(file).filename().string();
    removeTemporariesOf(directoryOf(file), base);
    removeTemporariesOf(directoryOf(file), base + ".bak");
    struct stat info {};
    const std::string own = ::stat(file.c_str(), &info) == 0 ? ownBackupOf(info) : "";
    if (!own.empty()) {
        removeTemporariesOf(gOwnFolder, std::filesystem::path(own).filename().string());
    }
}

// ---- Backups ---------------------------------------------------------------------------------

// A backup: "meridoka backup", then the file's device and inode and the lengths of the old and
// the new contents on one line, then the old contents and the new.
constexpr const char* kBackupMark = "meridoka backup\n";
constexpr std::size_t kBackupLimit = 1 << 20;   // a backup is read up to this size

struct Backup {
    unsigned long long device = 0, inode = 0;
    std::string old, text;
};

bool parseBackup(const std::string& bytes, Backup& backup) {
    const std::size_t mark = std::strlen(kBackupMark);
    if (bytes.compare(0, mark, kBackupMark) != 0) return false;
    const std::size_t end = bytes.find('\n', mark);
    if (end == std::string::npos || end - mark > 100) return false;
    const std::string line = bytes.substr(mark, end - mark);
    unsigned long long oldLength = 0, textLength = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %llu %llu%n", &backup.device, &backup.inode,
                    &oldLength, &textLength, &used) != 4 ||
        static_cast<std::size_t>(used) != line.size() || line.find('-') != std::string::npos) {
        return false;
    }
    const std::size_t body = end + 1;
    if (oldLength > bytes.size() || textLength > bytes.size() ||
        bytes.size() - body != oldLength + textLength) {
        return false;
    }
    backup.old = bytes.substr(body, oldLength);
    backup.text = bytes.substr(body + oldLength);
    return true;
}

// Whether bytes are what a write in place of text over old leaves when it stops part way: the
// first k bytes of text, then old's bytes from k on (none, once k passes old's end), for some k
// from 1 to text's length, and neither old nor text itself (a write not yet begun, or done).
bool caughtMidWrite(const std::string& bytes, const std::string& old, const std::string& text) {
    if (bytes == old || bytes == text) return false;
    for (std::size_t k = 1; k <= text.size() && k <= bytes.size(); ++k) {
        if (bytes[k - 1] != text[k - 1]) return false;
        const std::size_t from = std::min(k, old.size());
        if (bytes.size() - k == old.size() - from && bytes.compare(k, std::string::npos, old, from,
                                                                   std::string::npos) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void useOwnFolder(const std::string& folder) { gOwnFolder = folder; }
const std::string& ownFolder() { return gOwnFolder; }

GuardedFileLock lockGuardedFile(const std::string& path, GuardedLock kind, const LockWait& wait) {
    GuardedFileLock result;
    const std::string file = resolved(path);
    const std::string lockName = file + ".lock";
    const bool write = kind != GuardedLock::Shared;
    if (write && !mayWrite(file)) return result;
    const auto started = Clock::now();
    bool noticed = false;

    if (write) {
        result.lockFile = openLockFile(lockName, O_RDWR);
        if (result.lockFile < 0 && errno == ENOENT && kind == GuardedLock::Exclusive) {
            result.lockFile = openLockFile(lockName, O_RDWR | O_CREAT | O_EXCL);
            if (result.lockFile >= 0) {
                openLockFileToWriters(result.lockFile, file);
            } else if (errno == EEXIST) {
                result.lockFile = openLockFile(lockName, O_RDWR);  // made by another meanwhile
            }
        }
        // A lock file this copy cannot lock for writing (another player's, root's, a directory
        // or a link in its place): the file itself must do.
        struct stat there {};
        if (result.lockFile < 0 && ::lstat(lockName.c_str(), &there) == 0) {
            result.blocker = lockName;
            result.problem = S_ISREG(there.st_mode) || S_ISFIFO(there.st_mode)
                                 ? LockProblem::NotWritable
                                 : LockProblem::NotAFile;
        }
    } else {
        result.lockFile = openLockFile(lockName, O_RDONLY);
    }

    const short type = write ? F_WRLCK : F_RDLCK;
    if (result.lockFile >= 0) {
        result.outcome = waitForLock(result.lockFile, type, wait, started, noticed);
        const bool locksFail = result.outcome == LockOutcome::Unlockable;
        if (!result.held()) {
            ::close(result.lockFile);
            result.lockFile = -1;
            if (!write || !locksFail) return result;
            result.blocker = lockName;   // the file itself must do
            result.problem = LockProblem::LocksFail;
        }
    }
    // The file itself: every writer locks it as well, so that a copy that could use no lock
    // file and one that could are still kept apart, and so does a reader, so that it never
    // reads a write of such a copy half done. A file renamed over while this copy waited is
    // locked again, by its new self.
    {
        for (;;) {
            result.file = openFileForLock(file, write);
            if (result.file < 0) break;
            result.outcome = waitForLock(result.file, type, wait, started, noticed);
            if (!result.held()) {
                if (result.outcome == LockOutcome::Unlockable && write &&
                    result.blocker.empty()) {
                    result.blocker = file;
                    result.problem = LockProblem::LocksFail;
                }
                unlockGuardedFile(result);
                return result;
            }
            if (sameFile(result.file, file)) break;
            ::close(result.file);
            result.file = -1;
        }
    }
    // A writer that could use no lock file and has not locked the file itself (missing, not
    // its to write) would keep nobody out: it must not write. The lock file is what to put right.
    if (write && !result.blocker.empty() && result.file < 0) {
        result.outcome = LockOutcome::Unlockable;
        return result;
    }
    result.blocker.clear();
    result.problem = LockProblem::None;
    // No lock file and no file (a tool's new file, or a folder that takes neither): nothing to
    // lock, and whatever writes first makes the file.
    result.outcome = LockOutcome::Held;
    if (write) removeStrayTemporaries(file);
    return result;
}

void unlockGuardedFile(GuardedFileLock& lock) {
    if (lock.lockFile >= 0) ::close(lock.lockFile);
    if (lock.file >= 0) ::close(lock.file);
    lock.lockFile = lock.file = -1;
}

bool readGuardedFile(const std::string& path, GoodFile good, std::string& bytes) {
    const std::string file = resolved(path);
    if (!readRegular(file, bytes)) return false;
    // A write in place cut short: its backup of this very file shows it, and holds what the
    // file held before.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return true;
    for (const std::string& candidate : {file + ".bak", ownBackupOf(info)}) {
        std::string saved;
        Backup backup;
        if (candidate.empty() || !readRegular(candidate, saved, kBackupLimit) ||
            !parseBackup(saved, backup) || backup.device != info.st_dev ||
            backup.inode != info.st_ino || !caughtMidWrite(bytes, backup.old, backup.text) ||
            (good != nullptr && !good(backup.old))) {
            continue;
        }
        bytes = backup.old;
        return true;
    }
    return true;
}

std::string guardedBackupText(std::uint64_t device, std::uint64_t inode, const std::string& old,
                              const std::string& text) {
    return kBackupMark + std::to_string(device) + " " + std::to_string(inode) + " " +
           std::to_string(old.size()) + " " + std::to_string(text.size()) + "\n" + old + text;
}

GuardedWrite writeGuardedFile(const std::string& path, const std::string& text,
                              const std::string* old) {
    const std::string file = resolved(path);
    if (!mayWrite(file)) return GuardedWrite::NotWritten;
    const std::string backup = file + ".bak";
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (exists && (!S_ISREG(info.st_mode) || ::access(file.c_str(), W_OK) != 0)) {
        return GuardedWrite::NotWritten;
    }

    // Backups an earlier write in place left when it was killed after it was done, harmless but
    // of no more use (another player's in a sticky folder stays).
    const std::string ownBackup = exists ? ownBackupOf(info) : "";
    auto removeBackups = [&] {
        for (const std::string& made : {backup, ownBackup}) {
            if (!made.empty() && ::unlink(made.c_str()) == 0) syncDirectoryOf(made);
        }
    };
    if (!exists || isPrivate(file, info)) {
        Renamed renamed = writeByRename(file, text, exists ? &info : nullptr);
        if (renamed == Renamed::Done || renamed == Renamed::Unsynced) {
            removeBackups();
            return renamed == Renamed::Done ? GuardedWrite::Written : GuardedWrite::Unsynced;
        }
        // A folder that takes no new file (or no longer name) can still have the file rewritten.
        if (!exists || renamed == Renamed::Failed) return GuardedWrite::NotWritten;
    }

    // The backup beside the file; where it cannot be made there (a folder that takes no new
    // file, a stray directory of its name, another player's backup in a sticky folder), one in
    // the player's own folder. With neither, the file is not touched: a kill in the middle
    // would leave nothing to read.
    std::string backupMade;
    if (old != nullptr) {
        const std::string saved = guardedBackupText(info.st_dev, info.st_ino, *old, text);
        struct stat there {};
        const bool blocked = ::lstat(backup.c_str(), &there) == 0 && !S_ISREG(there.st_mode);
        Renamed backedUp = blocked ? Renamed::NoNewFile : writeByRename(backup, saved, &info);
        if (backedUp == Renamed::Done || backedUp == Renamed::Unsynced) {
            backupMade = backup;
        } else if (!ownBackup.empty() && mayWrite(ownBackup) && makeFolders(gOwnFolder, 0700) &&
                   writeByRename(ownBackup, saved, nullptr) == Renamed::Done) {
            backupMade = ownBackup;
        }
        if (backupMade.empty()) return GuardedWrite::NotWritten;
    }
    const GuardedWrite written = rewriteInPlace(file, text);
    if (written == GuardedWrite::NotWritten) return written;   // the backup tells the old bytes
    removeBackups();
    return written;
}

std::string resolvedPath(const std::string& path) {
    if (char* target = ::realpath(path.c_str(), nullptr)) {
        std::string file = target;
        std::free(target);
        return file;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    if (char* folder = ::realpath(directoryOf(path).c_str(), nullptr)) {
        std::string file = std::string(folder) + "/" + name;
        std::free(folder);
        return file;
    }
    return path;
}

bool fileIdentity(const std::string& path, std::uint64_t& device, std::uint64_t& inode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    device = static_cast<std::uint64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

// ---- Kept files ------------------------------------------------------------------------------

namespace {

constexpr const char* kKeptTemporary = ".tmp";
// A temporary that no one holds the lock of is abandoned once it is this old (the moments
// between its making and its locking are far shorter); where locks fail, once it is far older.
constexpr int kAbandonedSeconds = 5;
constexpr int kAbandonedWithoutLocksSeconds = 3600;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void removeAbandonedKeptTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0 || !endsWith(name, kKeptTemporary)) continue;
        const std::string path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            continue;
        }
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(
                             now - std::chrono::system_clock::from_time_t(info.st_mtime)).count();
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool unheld = ::fcntl(fd, kOpenFileSetLock, &lock) == 0;
        const bool locksFail = !unheld && errno != EAGAIN && errno != EACCES;
        if ((unheld && age >= kAbandonedSeconds) ||
            (locksFail && age >= kAbandonedWithoutLocksSeconds)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// A name no file of the folder is likely to have: the process, the time and a count.
std::string uniqueTag() {
    static unsigned counter = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char tag[64];
    std::snprintf(tag, sizeof tag, "%llx-%lx-%x",
                  static_cast<unsigned long long>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                  static_cast<long>(::getpid()), ++counter);
    return tag;
}

}  // namespace

bool addKeptFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                 const std::string& text) {
    if (folder.empty() || !mayWrite(folder + "/" + prefix) || !makeFolders(folder, 0700)) {
        return false;
    }
    removeAbandonedKeptTemporaries(folder, prefix);
    std::string temporary = folder + "/" + prefix + "XXXXXX" + kKeptTemporary;
    int fd = ::mkostemps(temporary.data(), static_cast<int>(std::strlen(kKeptTemporary)),
                         O_CLOEXEC);
    if (fd < 0) return false;
    // Held while the record is written, so that no cleaner takes it for an abandoned one. Where
    // locks fail, only its age tells.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, kOpenFileSetLock, &lock);
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    std::string name;
    for (int attempt = 0; ok && name.empty() && attempt < 100; ++attempt) {
        const std::string candidate = folder + "/" + prefix + uniqueTag() + suffix;
        if (::link(temporary.c_str(), candidate.c_str()) == 0) {
            name = candidate;
        } else if (errno != EEXIST) {
            // A file system without links: a rename, to a name no file has.
            struct stat there {};
            if (::lstat(candidate.c_str(), &there) == 0) continue;
            if (::rename(temporary.c_str(), candidate.c_str()) == 0) name = candidate;
            else ok = false;
        }
    }
    ::unlink(temporary.c_str());
    ::close(fd);
    if (!ok || name.empty()) return false;
    syncDirectoryOf(name);
    return true;
}

std::vector<KeptFile> readKeptFiles(const std::string& folder, const std::string& prefix,
                                    const std::string& suffix, std::size_t maxBytes,
                                    std::size_t maxFiles) {
    if (!folder.empty() && mayWrite(folder + "/" + prefix)) {
        removeAbandonedKeptTemporaries(folder, prefix);
    }
    std::vector<std::string> names;
    if (DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
                endsWith(name, suffix)) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<KeptFile> kept;
    for (const std::string& name : names) {
        if (kept.size() >= maxFiles) break;
        KeptFile file;
        file.path = folder + "/" + name;
        if (!readRegular(file.path, file.text, maxBytes + 1)) continue;
        file.tooLarge = file.text.size() > maxBytes;
        if (file.tooLarge) file.text.resize(maxBytes);
        kept.push_back(std::move(file));
    }
    return kept;
}

bool removeKeptFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    syncDirectoryOf(path);
    return true;
}
