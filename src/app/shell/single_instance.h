#pragma once
// One editor per user and display. A later start hands the files it was given to the editor
// that already runs, over a local socket in the user's runtime folder that only the user may
// reach, and exits; the running editor opens them in new tabs.
//
// Away from Windows the socket is a plain Unix domain socket, spoken to through the system's
// own calls: Qt's local sockets would bring Qt's network library, and with it Kerberos and the
// proxy libraries, into every start of the editor. On Windows it is a named pipe (Qt's).

#include <QObject>
#include <QStringList>

#include <memory>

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

// A message as it travels, and what can be read of the start of one.
QByteArray encode(const QStringList& paths);
enum class Decoded { Complete, Incomplete, Foreign };
Decoded decode(const QByteArray& received, QStringList& paths);

// The byte that confirms a message.
inline constexpr char RECEIPT = '\x06';
// Larger messages are refused: nobody starts the editor with megabytes of file names.
inline constexpr qsizetype MAX_MESSAGE_BYTES = 16 * 1024 * 1024;

// Serialises starts: held from before the hand-over until the editor listens, so that starts
// at the same moment end in one editor. The system drops it with the process however that
// ends, and taking it writes nothing through to the disk.
class StartLock {
public:
    explicit StartLock(const QString& path);
    ~StartLock();
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    // Waits up to `timeout_ms` for the lock; false when it stayed busy (or cannot be had).
    bool lock(int timeout_ms);
    void unlock();

private:
    QString path_;
#ifdef Q_OS_WIN
    std::unique_ptr<class QLockFile> file_;
#else
    int fd_ = -1;
#endif
};

} // namespace single_instance

// The running editor's side: listens at the socket and reports each list of files a later
// start sends.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens at `path`. A socket file nobody answers at (left by a crash) is removed first;
    // false when another editor answers there or the socket cannot be made.
    bool listen(const QString& path);
    QString path() const;

signals:
    // A later start asked to open `paths` (absolute; empty when it was started without files).
    void filesReceived(const QStringList& paths);

private:
    struct Transport;
    std::unique_ptr<Transport> transport;
};
