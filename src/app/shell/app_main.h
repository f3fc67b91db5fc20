#pragma once

// Starts the editor: answers --help and --version on the terminal, hands the files to an editor
// that already runs, or else sets up the application identity, translations, theme and the main
// window with the files named on the command line; returns the process's exit code.
int app_main(int argc, char** argv);

#include <QStringList>

// The arguments after the program name that name files, in order, as absolute paths; missing
// ones are kept (the window reports them), file: URLs become paths, options and the values of
// Qt's own options are dropped, and everything after "--" is a file.
QStringList command_line_files(const QStringList& arguments);

// What the command line asks for besides files.
struct StartOptions {
    bool help = false;
    bool version = false;
    bool new_window = false; // open a window of its own instead of handing the files over
};
StartOptions start_options(const QStringList& arguments);

class InstanceServer;
class MainWindow;
// Files a later start sends bring `window` forward and open there as tabs.
void serve_window(InstanceServer& server, MainWindow& window);

// The texts --help and --version print.
QString help_text();
QString version_text();
