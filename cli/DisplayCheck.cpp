// Whether a window could be opened: a display named by DISPLAY or WAYLAND_DISPLAY that answers.
#include "cli/DisplayCheck.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

namespace {

// A remote display that takes longer than this to accept is as good as none for a window.
constexpr int connectTimeoutMs = 2000;

// Connects without blocking longer than the timeout; the socket is closed again either way.
bool connects(int family, int type, const sockaddr *address, socklen_t length)
{
    const int fd = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, address, length) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        ok = ::poll(&waiting, 1, connectTimeoutMs) == 1
             && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

// path: a file-system socket; abstract: the same name in Linux's abstract namespace.
bool unixSocketAnswers(const QByteArray &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.isEmpty() || size_t(path.size()) + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()));
    return connects(AF_UNIX, SOCK_STREAM, reinterpret_cast<const sockaddr *>(&address), length);
}

bool tcpAnswers(const QByteArray &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo *a = found; a && !ok; a = a->ai_next)
        ok = connects(a->ai_family, a->ai_socktype, a->ai_addr, a->ai_addrlen);
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]; no host (or "unix") means the local socket of that number.
bool xDisplayAnswers(const QByteArray &display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    QByteArray number = display.mid(colon + 1);
    const qsizetype dot = number.indexOf('.');
    if (dot >= 0)
        number.truncate(dot);
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok || n < 0 || n > 59535)
        return false;
    if (host.isEmpty() || host == "unix") {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(n);
        return unixSocketAnswers(socket, true) || unixSocketAnswers(socket, false);
    }
    return tcpAnswers(host, 6000 + n);
}

bool waylandDisplayAnswers(const QByteArray &name)
{
    if (name.startsWith('/'))
        return unixSocketAnswers(name, false);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && unixSocketAnswers(runtime + '/' + name, false);
}

} // namespace

QString DisplayCheck::problem()
{
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x.isEmpty() && wayland.isEmpty())
        return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    if ((!x.isEmpty() && xDisplayAnswers(x)) || (!wayland.isEmpty() && waylandDisplayAnswers(wayland)))
        return QString();
    if (!x.isEmpty())
        return QStringLiteral("DISPLAY '%1' does not answer").arg(QString::fromLocal8Bit(x));
    return QStringLiteral("WAYLAND_DISPLAY '%1' does not answer").arg(QString::fromLocal8Bit(wayland));
}
