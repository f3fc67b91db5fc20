// The yardstick of the start-up benchmark: the least a Qt widgets program does before its main
// window is on screen (a menu bar, a tool bar, a status bar), built like the editor. Prints the
// moment of its first painted frame as the editor's start-up trace does, then quits.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <chrono>
#include <cstdio>

namespace {

void trace(const char* step)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "korvana-startup %s %lld\n", step,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    std::fflush(stderr);
}

class Window : public QMainWindow {
protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, this, [] {
                trace("shown");
                QCoreApplication::quit();
            });
        }
        return QMainWindow::event(e);
    }

private:
    bool painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    trace("main");
    QApplication app(argc, argv);
    trace("application");
    Window window;
    for (const char* title : {"Dosya", "Düzen", "Görünüm", "Yardım"}) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromUtf8(title));
        for (int i = 0; i < 8; ++i)
            menu->addAction(QStringLiteral("Eylem %1").arg(i + 1));
    }
    QToolBar* tools = window.addToolBar(QStringLiteral("Araçlar"));
    for (int i = 0; i < 8; ++i)
        tools->addAction(QStringLiteral("Araç %1").arg(i + 1));
    window.statusBar()->showMessage(QStringLiteral("Hazır"));
    window.resize(1400, 900);
    trace("window");
    window.show();
    return app.exec();
}
