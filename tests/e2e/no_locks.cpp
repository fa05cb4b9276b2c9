// A file system whose locks all fail, as NFS without its lock service does, for the game under
// test: preloaded (LD_PRELOAD), it answers every lock request of fcntl with ENOLCK and passes
// every other command on to the C library.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Fcntl = int (*)(int, int, ...);

bool isLockRequest(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_GETLK ||
           command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

// Every command's argument is an int or a pointer, passed the same way on the machines built for;
// next is the C library's function of that name.
int answer(const char* next, int fd, int command, va_list arguments) {
    void* argument = va_arg(arguments, void*);
    if (isLockRequest(command)) {
        errno = ENOLCK;
        return -1;
    }
    return reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, next))(fd, command, argument);
}

}  // namespace

extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    const int result = answer("fcntl", fd, command, arguments);
    va_end(arguments);
    return result;
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    const int result = answer("fcntl64", fd, command, arguments);
    va_end(arguments);
    return result;
}
