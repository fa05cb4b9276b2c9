// The file system: regular files only, names matched ignoring case, and guarded files written
// under a lock with a backup (see files.h for the design).
#include "machine/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

// Makes a rename or an unlink in the folder durable.
void syncDirectoryOf(const std::string& path) {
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

// Gives a new file the group of like (where the player belongs to it) and like's mode bits that
// mask lets through; false when the mode could not be set.
bool takeGroupAndMode(int fd, const struct stat& like, mode_t mask) {
    if (like.st_gid != ::getegid() && ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
        // Not one of the player's groups: the file keeps the player's own.
    }
    return ::fchmod(fd, like.st_mode & mask) == 0;
}

enum class Renamed { Done, NoNewFile, Failed };

// Writes text into the fixed temporary name, flushes it and renames it to target. The new
// file gets the mode (and, where allowed, the group) of like when given. NoNewFile: the folder
// takes no new file (not writable, read-only, or the name too long).
Renamed writeByRename(const std::string& temporary, const std::string& target,
                      const std::string& text, const struct stat* like) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG
                   ? Renamed::NoNewFile
                   : Renamed::Failed;
    }
    bool ok = like == nullptr || takeGroupAndMode(fd, *like, 07777);
    ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return Renamed::Failed;
    }
    syncDirectoryOf(target);
    return Renamed::Done;
}

// Empties the file and writes text into it, keeping the file itself (owner, group, mode, links).
bool rewriteInPlace(const std::string& file, const std::string& text) {
    int fd = openRegular(file.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// The one folder this run may write in, when it is confined (a replay); "" when it is not.
std::string gWriteFolder;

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
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());  // left by a write that was killed
    return writeByRename(temporary, path, text, nullptr) == Renamed::Done;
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

int lockGuardedFile(const std::string& path, GuardedLock kind) {
    const std::string file = resolved(path);
    const std::string lockName = file + ".lock";
    if (kind != GuardedLock::Shared && !mayWrite(file)) return -1;
    int fd = -1;
    if (kind == GuardedLock::Shared) {
        fd = ::open(lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } else if (kind == GuardedLock::ExclusiveIfLockFile) {
        fd = ::open(lockName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    } else {
        fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        struct stat info {};
        // Whoever may write the file may take its lock (and this player may, whatever comes).
        if (fd >= 0 && ::stat(file.c_str(), &info) == 0) takeGroupAndMode(fd, info, 0666);
        if (fd < 0) fd = ::open(lockName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fd = openRegular(file.c_str(), O_RDWR | O_NOFOLLOW);
    }
    if (fd < 0) return -1;
    // Locks of the open file (not of the process), so that closing another descriptor of the
    // same file, as a read does when the file itself is the lock, keeps the lock.
    struct flock lock {};
    lock.l_type = kind == GuardedLock::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void unlockGuardedFile(int lock) {
    if (lock >= 0) ::close(lock);
}

bool readGuardedFile(const std::string& path, int wholeLines, std::string& bytes) {
    const std::string file = resolved(path);
    if (!readRegular(file, bytes)) return false;
    if (std::count(bytes.begin(), bytes.end(), '\n') < wholeLines) {
        // A write that was cut short: the backup holds what the file held before it.
        std::string backup;
        if (readRegular(file + ".bak", backup)) bytes = backup;
    }
    return true;
}

bool writeGuardedFile(const std::string& path, const std::string& text, const std::string* old) {
    const std::string file = resolved(path);
    if (!mayWrite(file)) return false;
    const std::string temporary = file + ".tmp";
    const std::string backup = file + ".bak";
    ::unlink(temporary.c_str());   // left by a write that was killed
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (exists && (!S_ISREG(info.st_mode) || ::access(file.c_str(), W_OK) != 0)) return false;

    if (!exists || isPrivate(file, info)) {
        Renamed renamed = writeByRename(temporary, file, text, exists ? &info : nullptr);
        if (renamed == Renamed::Done) {
            ::unlink(backup.c_str());   // left by an earlier write in place that was killed
            return true;
        }
        // A folder that takes no new file (or no longer name) can still have the file rewritten.
        if (!exists || renamed == Renamed::Failed) return false;
    }

    // A backup that failed (no room left) leaves the file as it is; where the folder simply
    // takes no new file, the file is rewritten without one.
    Renamed backedUp = Renamed::NoNewFile;
    if (old != nullptr) {
        backedUp = writeByRename(temporary, backup, *old, &info);
        if (backedUp == Renamed::Failed) return false;
    }
    if (!rewriteInPlace(file, text)) return false;
    if (backedUp == Renamed::Done) {
        ::unlink(backup.c_str());
        syncDirectoryOf(file);
    }
    return true;
}
