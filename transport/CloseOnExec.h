// Sockets are kept from the programs a process starts: a listening socket a
// child inherited would hold the port after the listener closed it, and a
// connection a child inherited would stay open after its peer was done with it.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace qax::transport {

// Marks a descriptor close-on-exec. On POSIX only: a Windows port would clear
// the socket handle's HANDLE_FLAG_INHERIT instead.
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
