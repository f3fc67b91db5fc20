#pragma once

// Starts the editor: application identity, translations, theme, the main window with the files
// named on the command line; returns the event loop's exit code.
int app_main(int argc, char** argv);

#include <QStringList>

// The arguments after the program name that name files, in order, missing ones included (the
// window reports them); options left over from Qt are dropped.
QStringList command_line_files(const QStringList& arguments);
