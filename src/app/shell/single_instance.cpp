#include "shell/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// A message is the magic number, the protocol version and the list of paths; the receiver
// answers one byte once it has taken the list.
constexpr quint32 MAGIC = 0x4B504446; // "KPDF"
constexpr quint8 VERSION = 1;
constexpr char RECEIPT = '\x06';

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

} // namespace

namespace single_instance {

QString server_path()
{
    // Without a private runtime folder (none set and none that Qt could make) there is no
    // place others cannot reach first: each start then keeps a window of its own.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(
        QStringLiteral("korvana-pdf-editor-%1-%2").arg(QString::number(uint(getuid())), display_tag()));
}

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
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << MAGIC << VERSION << paths;
    }
    socket.write(message);
    char answer = 0;
    // the receipt may arrive together with the end of the connection
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState)
        if (!socket.waitForReadyRead(timeout_ms))
            break;
    if (socket.read(&answer, 1) == 1 && answer == RECEIPT)
        return HandOver::Delivered;
    return HandOver::Failed;
}

} // namespace single_instance

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server(new QLocalServer(this))
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
            _read(socket);
        }
    });
}

bool InstanceServer::listen(const QString& path)
{
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000))
            return false;
    }
    // Nobody answered: a socket file there was left by an editor that crashed, and it would
    // keep the name taken.
    QLocalServer::removeServer(path);
    return server->listen(path);
}

QString InstanceServer::path() const
{
    return server->fullServerName();
}

void InstanceServer::_read(QLocalSocket* socket)
{
    QDataStream in(socket);
    in.setVersion(QDataStream::Qt_6_0);
    in.startTransaction();
    quint32 magic = 0;
    quint8 version = 0;
    in >> magic >> version;
    if (in.status() == QDataStream::Ok && (magic != MAGIC || version != VERSION)) {
        socket->abort();
        return;
    }
    QStringList paths;
    in >> paths;
    if (!in.commitTransaction())
        return; // the rest is still on its way
    socket->write(&RECEIPT, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit filesReceived(paths);
}
