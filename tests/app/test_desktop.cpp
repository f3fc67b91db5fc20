// The editor on the desktop: the installed files (validated with the desktop's own tools), the
// terminal options, and one editor per user that later starts hand their files to.

#include "document/conversion.h"
#include "fixtures.h"
#include "shell/app_main.h"
#include "shell/single_instance.h"
#include "test_main.h"
#include "window_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <set>

namespace {

// The built program, which the tests start as a separate process; the code linked into this test
// is used for the server side and the command line parsing.
const QString EDITOR = QStringLiteral(KORVANA_EDITOR);
// The installed desktop entry, metainfo file and icons are all named after this id, and the
// entry's Icon key must equal it.
const QString APP_ID = QStringLiteral("example.korvana.PdfEditor");

// What a finished program left behind. The code stays -1 for one that crashed, so a check for 0
// cannot take a crash for success.
struct Run {
    int code = -1;
    QString out;
};

// Blocks until the program ends, for at most two minutes. The output holds everything from
// standard output followed by everything from standard error, so the order between the two streams
// is lost.
Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(120000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Leaves a socket file at `path` that nobody listens at, as an editor that crashed does.
void leave_stale_socket(const QString& path)
{
    // The socket is bound but never listened on. bind() creates the file and close() does not
    // remove it, so what stays is a path at which a connection is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    qstrncpy(address.sun_path, name.constData(), sizeof(address.sun_path));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    ::close(fd);
    QVERIFY(QFileInfo(path).exists());
}

// Gives the value of the first line that starts with the key and an equals sign, as written,
// quotes included. The equals sign keeps "Name" from matching "Name[tr]=" or "GenericName=". A
// missing file or key gives a null string.
QString desktop_value(const QString& entry, const QString& key)
{
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return QString();
}

} // namespace

// All editors started here find each other through a socket in the runtime folder. The tests
// therefore point XDG_RUNTIME_DIR at temporary folders, and the test process and its children
// agree on the place because children inherit the environment.
class TestDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir runtime; // the runtime folder of this test, and so of the editors it starts
    QTemporaryDir tmp;

    // An editor started like a file manager does, in `folder`, with the files given relative to it.
    std::unique_ptr<QProcess> start_editor(const QStringList& args, const QString& folder)
    {
        // Returns without waiting for the editor. The caller must keep the pointer, since
        // destroying a QProcess kills a program that still runs. The editor's output is passed on
        // to the test's own.
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(EDITOR, args);
        return process;
    }

private slots:
    void initTestCase()
    {
        // The XDG rules want a runtime folder that is open to its owner alone.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // Checks that the address really moved into the temporary folder; otherwise the tests
        // could talk to an editor the user has open.
        QVERIFY(single_instance::server_path().startsWith(runtime.path() + QLatin1Char('/')));
    }

    void install_puts_valid_desktop_files_under_the_prefix()
    {
        const QString prefix = tmp.filePath(QStringLiteral("kurulum yeri"));
        // Installs the finished build with CMake itself, so the install rules are tested together
        // with the files they place.
        const Run install = run(QStringLiteral(KORVANA_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(KORVANA_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY2(install.code == 0, qPrintable(install.out));

        const QString entry = prefix + QStringLiteral("/share/applications/") + APP_ID + QStringLiteral(".desktop");
        const QString metainfo = prefix + QStringLiteral("/share/metainfo/") + APP_ID + QStringLiteral(".metainfo.xml");
        // The tool may print warnings and still exit with 0, so its output must be empty as well.
        const Run desktop_check = run(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(desktop_check.code == 0 && desktop_check.out.trimmed().isEmpty(), qPrintable(desktop_check.out));
        // Without the network the result does not depend on whether the addresses in the file can
        // be reached.
        const Run appstream_check = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(appstream_check.code == 0, qPrintable(appstream_check.out));
        // With the multiline option ^ matches at the start of every line, so one line starting
        // with "E:" or "W:" fails the test, while mere information passes.
        QVERIFY2(!appstream_check.out.contains(QRegularExpression(QStringLiteral("^[EW]:"), QRegularExpression::MultilineOption)),
                 qPrintable(appstream_check.out));

        QCOMPARE(desktop_value(entry, QStringLiteral("Name")), QStringLiteral("Korvana PDF Editör"));
        QCOMPARE(desktop_value(entry, QStringLiteral("Icon")), APP_ID);
        // the prefix holds a space: the entry quotes the program, and the program runs
        const QString program = prefix + QStringLiteral("/bin/korvana-pdf-editor");
        // %F lets the desktop pass several files to one start, and the quotes keep a path with a
        // space together as one word.
        QCOMPARE(desktop_value(entry, QStringLiteral("Exec")), QLatin1Char('"') + program + QStringLiteral("\" %F"));
        const Run version = run(program, {QStringLiteral("--version")});
        QVERIFY2(version.code == 0 && version.out.contains(QStringLiteral("1.1.3")), qPrintable(version.out));
        QVERIFY(QFileInfo::exists(prefix + QStringLiteral("/share/korvana-pdf-editor/fonts/KaushanScript-Regular.otf")));
        // text recognition comes as a module, loaded from beside the installed program's libraries
        QVERIFY(QFileInfo::exists(prefix + QStringLiteral("/lib/korvana-pdf-editor/korvana-ocr.so")));

        // For 16 the path ends in hicolor/16x16/apps/ and the id. A missing or unreadable icon
        // loads as a null image of size 0 × 0 and so fails the same comparison as one of the wrong
        // size.
        for (int size : {16, 22, 24, 32, 48, 64, 96, 128, 256}) {
            const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(prefix).arg(size).arg(APP_ID));
            QCOMPARE(icon.size(), QSize(size, size));
        }

        // every type the editor opens is offered to the desktop, in both files alike
        const QStringList offered = desktop_value(entry, QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QFile xml(metainfo);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QStringList provided;
        const QRegularExpression mediatype(QStringLiteral("<mediatype>([^<]+)</mediatype>"));
        for (auto it = mediatype.globalMatch(QString::fromUtf8(xml.readAll())); it.hasNext();)
            provided << it.next().captured(1);
        // Compares the order as well as the contents, so a type added to one file must be added at
        // the same place in the other.
        QCOMPARE(provided, offered);
        const QMimeDatabase mime;
        std::set<QString> checked;
        // Goes from the suffixes the system's MIME database knows to those the editor opens. A
        // suffix may belong to several types, and it is enough that one of them is offered.
        for (const QMimeType& type : mime.allMimeTypes())
            for (const QString& suffix : type.suffixes()) {
                if (suffix != QLatin1String("pdf") && !conversion::is_convertible(suffix))
                    continue;
                bool found = false;
                for (const QMimeType& candidate : mime.mimeTypesForFileName(QStringLiteral("x.") + suffix))
                    found = found || offered.contains(candidate.name());
                QVERIFY2(found, qPrintable(suffix));
                checked.insert(suffix);
            }
        // Without this the loop would also pass on a database that knows none of these suffixes,
        // having checked nothing.
        QVERIFY(checked.count(QStringLiteral("pdf")) && checked.count(QStringLiteral("epub")) && checked.count(QStringLiteral("txt")));
    }

    void terminal_options_answer_without_a_display()
    {
        // an unknown platform would stop any start that opens a window
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("yok"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The long and the short form look for different parts of the answer, so together they
        // cover more of the text than one phrase would.
        const struct {
            const char* arg;
            const char* expected;
        } cases[] = {{"--help", "Kullanım: korvana-pdf-editor"}, {"-h", "--new-window"},
                     {"--version", "Korvana PDF Editör 1.1.3"}, {"-v", "Tüm hakları saklıdır"}};
        for (const auto& c : cases) {
            const Run result = run(EDITOR, {QString::fromLatin1(c.arg)}, env);
            QVERIFY2(result.code == 0 && result.out.contains(QString::fromUtf8(c.expected)),
                     qPrintable(QString::fromLatin1(c.arg) + QStringLiteral(": ") + result.out));
        }
    }

    void command_line_separates_files_from_options()
    {
        const QString before = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        // Taken after the change of folder, so the expected paths are spelt as the process sees
        // them, even if the temporary path runs through a link.
        const QString here = QDir::currentPath() + QLatin1Char('/');
        // An empty file is enough: whether the name exists decides if "-n.pdf" is a file.
        QFile(QStringLiteral("-n.pdf")).open(QIODevice::WriteOnly);
        // The first argument is the program's name and is skipped. "offscreen" and "fusion" are
        // values of the options before them, not files. The file address is decoded, %20 to a
        // space and %C3%B6 to ö. After "--" even "--help" is a file, while the "-h" before it
        // still counts. In the last case "-n" names nothing that exists and stays out of the
        // files.
        const struct {
            QStringList args;
            QStringList files;
            bool help, new_window;
        } cases[] = {
            {{"p", "-platform", "offscreen", "a.pdf", "--style=fusion", "--new-window"}, {here + "a.pdf"}, false, true},
            {{"p", "--style", "fusion", "file:///tmp/iki%20s%C3%B6z.pdf"}, {"/tmp/iki söz.pdf"}, false, false},
            {{"p", "-h", "--", "--help", "-x"}, {here + "--help", here + "-x"}, true, false},
            // a name that is there is a file, even when it looks like an option
            {{"p", "-n.pdf", "-n"}, {here + "-n.pdf"}, false, false},
        };
        for (const auto& c : cases) {
            QCOMPARE(command_line_files(c.args), c.files);
            const StartOptions options = start_options(c.args);
            QCOMPARE(options.help, c.help);
            QCOMPARE(options.new_window, c.new_window);
        }
        QDir::setCurrent(before);
    }

    void later_start_hands_its_files_to_the_running_window()
    {
        const QString path = single_instance::server_path();
        // Without a socket and with one nobody answers at, the result must be the same: no editor
        // is there, and this start may become it.
        QCOMPARE(single_instance::hand_over(path, {}), single_instance::HandOver::NoEditor);
        leave_stale_socket(path);
        QCOMPARE(single_instance::hand_over(path, {}), single_instance::HandOver::NoEditor);

        auto window = window_harness::fresh_window();
        InstanceServer server;
        QVERIFY(server.listen(path)); // over the crashed editor's socket
        // Connects the server to the window, so that files arriving over the socket open there as
        // tabs.
        serve_window(server, *window);
        const QFileInfo socket(path);
        // Connecting to a Unix socket needs write permission on its file, so these bits keep other
        // users from sending files to the editor.
        QVERIFY(socket.permissions() & QFileDevice::WriteOwner);
        QVERIFY(!(socket.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ReadGroup |
                                          QFileDevice::ReadOther)));
        // a second server finds this one answering and leaves its socket alone
        InstanceServer other;
        QVERIFY(!other.listen(path));

        // The names are passed relative to this folder, which is not the test's own, so the second
        // start has to make them absolute before handing them over. The folder's name also takes a
        // letter outside ASCII over the socket.
        const QString folder = tmp.filePath(QStringLiteral("klasör"));
        QDir().mkpath(folder);
        fixtures::write_file(folder + QStringLiteral("/bir.pdf"), fixtures::make_pdf(1));
        fixtures::write_file(folder + QStringLiteral("/iki.pdf"), fixtures::make_pdf(2));
        auto second = start_editor({QStringLiteral("bir.pdf"), QStringLiteral("iki.pdf")}, folder);
        // The server lives in this process and answers from its event loop, so the test waits with
        // the loop running; a blocking wait for the process would keep the server from replying.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 60000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        // Ending by itself with 0 shows that the start handed its files over; one that became an
        // editor would still be running.
        QCOMPARE(second->exitCode(), 0);
        // Two files give two tabs, and the last one handed over ends up as the current one.
        QTRY_COMPARE(window_harness::tabs(*window)->count(), 2);
        QCOMPARE(*window->current_tab()->model->path(), folder + QStringLiteral("/iki.pdf"));

        // a client speaking nonsense is dropped, and the next start is served all the same
        QLocalSocket stray;
        stray.connectToServer(path);
        QVERIFY(stray.waitForConnected(2000));
        stray.write("GET / HTTP/1.0\r\n\r\n");
        QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);
        // a message that arrives in pieces is read whole, then confirmed
        QSignalSpy received(&server, &InstanceServer::filesReceived);
        const QByteArray message = single_instance::encode({folder + QStringLiteral("/iki.pdf")});
        QLocalSocket slow;
        slow.connectToServer(path);
        QVERIFY(slow.waitForConnected(2000));
        // Sends the message in two halves. The pause lets the server's side run and see the first,
        // so a count of 0 means that it waits for the rest and not that nothing had arrived.
        slow.write(message.left(message.size() / 2));
        QVERIFY(slow.waitForBytesWritten(2000));
        QTest::qWait(50);
        QCOMPARE(received.count(), 0);
        slow.write(message.mid(message.size() / 2));
        QTRY_COMPARE(received.count(), 1);
        // The receipt may already have come while the event loop ran above, in which case waiting
        // for new data would wait in vain.
        QTRY_VERIFY(slow.bytesAvailable() >= 1 || slow.waitForReadyRead(100));
        QCOMPARE(slow.read(1), QByteArray(1, single_instance::RECEIPT));
        // bir.pdf is already open, so handing it over again must switch to its tab and leave the
        // count at 2.
        auto third = start_editor({QStringLiteral("bir.pdf")}, folder);
        QTRY_COMPARE_WITH_TIMEOUT(third->state(), QProcess::NotRunning, 60000);
        QCOMPARE(third->exitCode(), 0);
        QTRY_COMPARE(*window->current_tab()->model->path(), folder + QStringLiteral("/bir.pdf"));
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
        window_harness::close_quietly(window);
    }

    void files_open_once_the_window_is_on_screen()
    {
        // the start-up trace reports each step and ends the editor once the first page is drawn
        QTemporaryDir own_runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A runtime folder of its own holds no socket, so this start cannot hand over to another
        // editor and opens the file itself.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), own_runtime.path());
        env.insert(QStringLiteral("KORVANA_STARTUP_TRACE"), QStringLiteral("1"));
        const QString pdf = fixtures::write_file(tmp.filePath(QStringLiteral("büyük.pdf")), fixtures::make_pdf(40));
        const Run result = run(EDITOR, {pdf}, env);
        QVERIFY2(result.code == 0, qPrintable(result.out));
        QStringList steps;
        // The output mixes both streams, so just the trace lines are kept, and of each the second
        // word: a line beginning "korvana-startup shown" gives "shown".
        for (const QString& line : result.out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("korvana-startup ")))
                steps << line.section(QLatin1Char(' '), 1, 1);
        // indexOf() gives -1 for a missing step, and -1 would pass the order check below, so the
        // presence of "shown" is checked first. A missing "opened" fails that order check by
        // itself.
        QVERIFY2(steps.indexOf(QStringLiteral("shown")) >= 0, qPrintable(steps.join(QLatin1Char(' '))));
        QVERIFY2(steps.indexOf(QStringLiteral("shown")) < steps.indexOf(QStringLiteral("opened")), qPrintable(steps.join(QLatin1Char(' '))));
        QCOMPARE(steps.last(), QStringLiteral("page"));
    }

    void starts_at_the_same_moment_end_in_one_editor()
    {
        // nobody listens: of three starts, one becomes the editor and the others hand over
        QTemporaryDir own_runtime;
        QFile::setPermissions(own_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set for the whole test process, because start_editor() passes on the environment it
        // finds. The last line of the test puts the shared folder back.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own_runtime.path()));
        const QString folder = tmp.filePath(QStringLiteral("aynı an"));
        QDir().mkpath(folder);
        std::vector<std::unique_ptr<QProcess>> starts;
        // Starts the three right after one another without waiting, so that they look for an
        // editor while none of them may be listening yet.
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            fixtures::write_file(folder + QLatin1Char('/') + QLatin1String(name), fixtures::make_pdf(1));
            starts.push_back(start_editor({QLatin1String(name)}, folder));
        }
        // Counts the starts that ended well. The one that became the editor still runs and is left
        // out, and so is one that crashed or failed.
        const auto finished = [&] {
            int n = 0;
            for (const auto& p : starts)
                n += p->state() == QProcess::NotRunning && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(finished(), 2, 60000);
        // Half a second later the count must still be 2: a third ending would mean that the
        // remaining editor had closed too.
        QTest::qWait(500);
        QCOMPARE(finished(), 2);
        // The remaining editor would stay open, so it is killed, and waited for so that it is gone
        // before its runtime folder is removed.
        for (auto& p : starts)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
};

KORVANA_TEST_MAIN(TestDesktop)
#include "test_desktop.moc"
