#include "shell/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// A message is the magic number, the protocol version and the list of paths; the receiver
// answers one byte once it has taken the list.
constexpr quint32 MAGIC = 0x4B504446; // "KPDF"
constexpr quint8 VERSION = 1;

// The part of the socket name that tells desktop sessions apart.
QString display_tag()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    QString tag;
    for (const QChar c : QString::fromLocal8Bit(display))
        tag += c.isLetterOrNumber() || c == QLatin1Char('-') ? c : QLatin1Char('_');
    return tag.isEmpty() ? QStringLiteral("none") : tag;
}

// Who the socket belongs to: the user id, or on Windows the user name.
QString user_tag()
{
#ifdef Q_OS_WIN
    QString tag;
    for (const QChar c : qEnvironmentVariable("USERNAME"))
        tag += c.isLetterOrNumber() ? c : QLatin1Char('_');
    return tag;
#else
    return QString::number(uint(getuid()));
#endif
}

} // namespace

namespace single_instance {

QString server_path()
{
    // Without a private runtime folder (none set and none that Qt could make) there is no
    // place others cannot reach first: each start then keeps a window of its own.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QStringLiteral("korvana-pdf-editor-%1-%2").arg(user_tag(), display_tag()));
}

QByteArray encode(const QStringList& paths)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << MAGIC << VERSION << paths;
    return message;
}

Decoded decode(const QByteArray& received, QStringList& paths)
{
    QDataStream in(received);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint8 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok)
        return received.size() > MAX_MESSAGE_BYTES ? Decoded::Foreign : Decoded::Incomplete;
    if (magic != MAGIC || version != VERSION)
        return Decoded::Foreign;
    QStringList read;
    in >> read;
    if (in.status() != QDataStream::Ok)
        return received.size() > MAX_MESSAGE_BYTES ? Decoded::Foreign : Decoded::Incomplete;
    paths = read;
    return Decoded::Complete;
}

} // namespace single_instance

#ifndef Q_OS_WIN

namespace {

using Clock = std::chrono::steady_clock;

// A socket connected to `path`; -1 with errno set when there is none.
// The socket address of `path`; false (errno ENAMETOOLONG) when the path does not fit in one.
bool socket_address(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

int connect_to(const QString& path)
{
    sockaddr_un address{};
    if (!socket_address(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int remaining_ms(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on timeout or error.
bool wait_for(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd one{fd, events, 0};
        const int ready = ::poll(&one, 1, remaining_ms(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

struct Closer {
    int fd;
    ~Closer()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

namespace single_instance {

HandOver hand_over(const QString& server, const QStringList& paths, int timeout_ms)
{
    const Closer socket{connect_to(server)};
    if (socket.fd < 0)
        return errno == ENOENT || errno == ECONNREFUSED || errno == ENAMETOOLONG ? HandOver::NoEditor
                                                                                  : HandOver::Failed;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const QByteArray message = encode(paths);
    for (qsizetype sent = 0; sent < message.size();) {
        if (!wait_for(socket.fd, POLLOUT, deadline))
            return HandOver::Failed;
        const ssize_t n = ::send(socket.fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return HandOver::Failed;
        sent += n;
    }
    // the receipt may arrive together with the end of the connection
    while (wait_for(socket.fd, POLLIN, deadline)) {
        char answer = 0;
        const ssize_t n = ::recv(socket.fd, &answer, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 && answer == RECEIPT ? HandOver::Delivered : HandOver::Failed;
    }
    return HandOver::Failed;
}

StartLock::StartLock(const QString& path) : path_(path) {}

StartLock::~StartLock()
{
    unlock();
}

bool StartLock::lock(int timeout_ms)
{
    if (fd_ >= 0)
        return true;
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd_ < 0)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (Clock::now() >= deadline)
            break;
        ::usleep(5000);
    }
    ::close(fd_);
    fd_ = -1;
    return false;
}

void StartLock::unlock()
{
    if (fd_ < 0)
        return;
    ::close(fd_); // closing lets go of the lock; the file stays for the next start
    fd_ = -1;
}

} // namespace single_instance

// The listening socket and the connections of later starts, each read as its bytes come.
struct InstanceServer::Transport {
    struct Connection {
        int fd = -1;
        QByteArray received;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    int fd = -1;
    QString path;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::unique_ptr<Connection>> connections;

    ~Transport()
    {
        for (auto& c : connections)
            close(*c);
        if (fd >= 0) {
            notifier.reset();
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData()); // as Qt's local server does
        }
    }

    // Ends a connection. From inside its notifier's own signal the notifier is only switched
    // off and deleted later: a sender must outlive its emission.
    static void close(Connection& c, bool from_its_signal = false)
    {
        if (c.notifier) {
            c.notifier->setEnabled(false);
            if (from_its_signal)
                c.notifier.release()->deleteLater();
            else
                c.notifier.reset();
        }
        if (c.fd >= 0)
            ::close(c.fd);
        c.fd = -1;
    }

    // Takes every waiting connection.
    void accept(InstanceServer& server)
    {
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                return;
            auto c = std::make_unique<Connection>();
            c->fd = client;
            c->notifier = std::make_unique<QSocketNotifier>(client, QSocketNotifier::Read);
            Connection* connection = c.get();
            QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, &server,
                             [this, &server, connection] { read(server, connection); });
            connections.push_back(std::move(c));
        }
    }

    // Reads what arrived; a whole message is confirmed and reported, a foreign one dropped.
    void read(InstanceServer& server, Connection* c)
    {
        char buffer[4096];
        bool gone = false;
        for (;;) {
            const ssize_t n = ::recv(c->fd, buffer, sizeof(buffer), 0);
            if (n > 0) {
                c->received.append(buffer, n);
                continue;
            }
            // the other side is gone, or nothing more for now
            gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            break;
        }
        QStringList paths;
        const auto decoded = single_instance::decode(c->received, paths);
        if (decoded == single_instance::Decoded::Complete)
            (void)::send(c->fd, &single_instance::RECEIPT, 1, MSG_NOSIGNAL);
        if (decoded != single_instance::Decoded::Incomplete || gone) {
            close(*c, true);
            connections.erase(std::remove_if(connections.begin(), connections.end(),
                                             [c](const auto& each) { return each.get() == c; }),
                              connections.end());
        }
        if (decoded == single_instance::Decoded::Complete)
            emit server.filesReceived(paths);
    }
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), transport(std::make_unique<Transport>()) {}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& path)
{
    if (transport->fd >= 0)
        return false;
    {
        const Closer probe{connect_to(path)};
        if (probe.fd >= 0)
            return false; // another editor answers there
    }
    sockaddr_un address{};
    if (!socket_address(path, address))
        return false;
    // Nobody answered: a socket file there was left by an editor that crashed, and it would
    // keep the name taken.
    struct stat existing;
    if (::lstat(address.sun_path, &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Owner only, set before anyone can connect: connections are refused until listen().
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    transport->fd = fd;
    transport->path = path;
    transport->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(transport->notifier.get(), &QSocketNotifier::activated, this, [this] { transport->accept(*this); });
    return true;
}

QString InstanceServer::path() const
{
    return transport->path;
}

#else // Q_OS_WIN: a named pipe that only this user may open

namespace single_instance {

HandOver hand_over(const QString& server, const QStringList& paths, int timeout_ms)
{
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(timeout_ms)) {
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
            ? HandOver::NoEditor
            : HandOver::Failed;
    }
    socket.write(encode(paths));
    char answer = 0;
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState)
        if (!socket.waitForReadyRead(timeout_ms))
            break;
    if (socket.read(&answer, 1) == 1 && answer == RECEIPT)
        return HandOver::Delivered;
    return HandOver::Failed;
}

StartLock::StartLock(const QString& path) : path_(path) {}

StartLock::~StartLock()
{
    unlock();
}

bool StartLock::lock(int timeout_ms)
{
    if (file_)
        return true;
    auto file = std::make_unique<QLockFile>(path_);
    if (!file->tryLock(timeout_ms))
        return false;
    file_ = std::move(file);
    return true;
}

void StartLock::unlock()
{
    file_.reset();
}

} // namespace single_instance

struct InstanceServer::Transport {
    QLocalServer server;
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), transport(std::make_unique<Transport>())
{
    QLocalServer* server = &transport->server;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto read = [this, socket] {
                QStringList paths;
                const QByteArray received = socket->peek(socket->bytesAvailable());
                const auto decoded = single_instance::decode(received, paths);
                if (decoded == single_instance::Decoded::Incomplete)
                    return;
                socket->readAll();
                if (decoded == single_instance::Decoded::Foreign) {
                    socket->abort();
                    return;
                }
                socket->write(&single_instance::RECEIPT, 1);
                socket->flush();
                socket->disconnectFromServer();
                emit filesReceived(paths);
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            read();
        }
    });
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& path)
{
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000))
            return false;
    }
    QLocalServer::removeServer(path);
    return transport->server.listen(path);
}

QString InstanceServer::path() const
{
    return transport->server.fullServerName();
}

#endif
