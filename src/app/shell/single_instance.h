#pragma once
// One editor per user and display. A later start hands the files it was given to the editor
// that already runs, over a local socket in the user's runtime folder that only the user may
// reach, and exits; the running editor opens them in new tabs.

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace single_instance {

// Full path of the socket: the user's runtime folder, a name holding the user id and the
// display, so that two desktop sessions of one user keep an editor each. Empty when the user
// has no runtime folder.
QString server_path();

enum class HandOver {
    Delivered, // the running editor confirmed the files
    NoEditor,  // nobody listens there (no socket, or one left by an editor that crashed)
    Failed,    // somebody listens but did not confirm in time
};

// Sends the absolute `paths` (possibly none: the editor then only comes forward) to the editor
// listening at `server` and waits for its receipt. Works before any application object exists.
HandOver hand_over(const QString& server, const QStringList& paths, int timeout_ms = 5000);

} // namespace single_instance

// The running editor's side: listens at the socket and reports each list of files a later
// start sends.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);

    // Listens at `path`. A socket file nobody answers at (left by a crash) is removed first;
    // false when another editor answers there or the socket cannot be made.
    bool listen(const QString& path);
    QString path() const;

signals:
    // A later start asked to open `paths` (absolute; empty when it was started without files).
    void filesReceived(const QStringList& paths);

private:
    void _read(QLocalSocket* socket);

    QLocalServer* server;
};
