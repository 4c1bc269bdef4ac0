// Sockets are kept from the programs a process starts: a listening socket a
// child inherited would hold the port after the listener closed it, and a
// connection a child inherited would stay open after its peer was done with it.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace qax::transport {

// Marks a descriptor close-on-exec (POSIX; Windows handles are not inherited
// unless asked for).
template <typename NativeHandle>
void CloseOnExec(NativeHandle handle) noexcept {
#if !defined(_WIN32)
    const int flags = ::fcntl(handle, F_GETFD);
    if (flags >= 0) ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC);
#else
    (void)handle;
#endif
}

}  // namespace qax::transport
