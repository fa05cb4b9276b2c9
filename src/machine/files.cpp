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

// Empties the file and writes text into it, keeping the file itself (owner, group, mode, links).
GuardedWrite rewriteInPlace(const std::string& file, const std::string& text) {
    int fd = openRegular(file.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return GuardedWrite::NotWritten;
    bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, text);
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

// Temporaries that a write killed half way left beside the file (removed under the lock).
void removeStrayTemporaries(const std::string& file) {
    const std::string base = std::filesystem::path(file).filename().string() + ".tmp";
    DIR* dir = ::opendir(directoryOf(file).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == base || name.rfind(base + ".", 0) == 0) {
            ::unlink((std::filesystem::path(directoryOf(file)) / name).c_str());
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
        // A lock file this copy cannot lock for writing: the others lock it, so this copy
        // would exclude nobody. It does not write.
        struct stat there {};
        if (result.lockFile < 0 && ::lstat(lockName.c_str(), &there) == 0) {
            result.outcome = LockOutcome::Unlockable;
            return result;
        }
    } else {
        result.lockFile = openLockFile(lockName, O_RDONLY);
    }

    const short type = write ? F_WRLCK : F_RDLCK;
    if (result.lockFile >= 0) {
        result.outcome = waitForLock(result.lockFile, type, wait, started, noticed);
        if (!result.held()) {
            ::close(result.lockFile);
            result.lockFile = -1;
            return result;
        }
    }
    // The file itself: every writer locks it as well, so that a copy that could use no lock
    // file and one that could are still kept apart. A reader locks it where there is no lock
    // file. A file renamed over while this copy waited is locked again, by its new self.
    if (write || result.lockFile < 0) {
        for (;;) {
            result.file = openFileForLock(file, write);
            if (result.file < 0) break;
            result.outcome = waitForLock(result.file, type, wait, started, noticed);
            if (!result.held()) {
                unlockGuardedFile(result);
                return result;
            }
            if (sameFile(result.file, file)) break;
            ::close(result.file);
            result.file = -1;
        }
    }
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
    if (good == nullptr || good(bytes)) return true;
    // A write that was cut short, or a file spoilt otherwise: a good backup holds what the
    // file held before.
    std::string backup;
    if (readRegular(file + ".bak", backup) && good(backup)) {
        bytes = backup;
        return true;
    }
    struct stat info {};
    const std::string own = ::stat(file.c_str(), &info) == 0 ? ownBackupOf(info) : "";
    if (!own.empty() && readRegular(own, backup) && good(backup)) bytes = backup;
    return true;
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

    if (!exists || isPrivate(file, info)) {
        Renamed renamed = writeByRename(file, text, exists ? &info : nullptr);
        if (renamed == Renamed::Done || renamed == Renamed::Unsynced) {
            ::unlink(backup.c_str());   // left by an earlier write in place that was killed
            return renamed == Renamed::Done ? GuardedWrite::Written : GuardedWrite::Unsynced;
        }
        // A folder that takes no new file (or no longer name) can still have the file rewritten.
        if (!exists || renamed == Renamed::Failed) return GuardedWrite::NotWritten;
    }

    // The backup beside the file; where the folder takes none (or a stray directory of its name
    // is in the way), one in the player's own folder. With neither, the file is not touched: a
    // kill in the middle would leave nothing to read.
    std::string backupMade;
    if (old != nullptr) {
        struct stat there {};
        const bool blocked = ::lstat(backup.c_str(), &there) == 0 && !S_ISREG(there.st_mode);
        Renamed backedUp = blocked ? Renamed::NoNewFile : writeByRename(backup, *old, &info);
        if (backedUp == Renamed::Done || backedUp == Renamed::Unsynced) {
            backupMade = backup;
        } else if (backedUp == Renamed::NoNewFile || blocked) {
            const std::string own = ownBackupOf(info);
            if (!own.empty() && mayWrite(own) && makeFolders(gOwnFolder, 0700) &&
                writeByRename(own, *old, nullptr) == Renamed::Done) {
                backupMade = own;
            }
        }
        if (backupMade.empty()) return GuardedWrite::NotWritten;
    }
    const GuardedWrite written = rewriteInPlace(file, text);
    if (written == GuardedWrite::NotWritten) return written;
    if (!backupMade.empty()) {
        ::unlink(backupMade.c_str());
        syncDirectoryOf(backupMade);
    }
    return written;
}
