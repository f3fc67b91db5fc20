#pragma once
// The entry point of every test program: the offscreen platform, a settings store of its own
// (never the user's), and the Turkish default locale the editor itself runs under.

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "dialog_watch.h"

#define KORVANA_TEST_MAIN(TestClass) KORVANA_TEST_MAIN_WITH(TestClass, QApplication)

// The same with an application object of another class (the editor's own, say).
#define KORVANA_TEST_MAIN_WITH(TestClass, AppClass)                          \
    int main(int argc, char** argv)                                          \
    {                                                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen");                             \
        QTemporaryDir config_dir;                                            \
        qputenv("XDG_CONFIG_HOME", config_dir.path().toLocal8Bit());         \
        AppClass app(argc, argv);                                            \
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_dir.path()); \
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));     \
        dialogs::watch_unexpected_dialogs();                                 \
        TestClass tc;                                                        \
        return QTest::qExec(&tc, argc, argv);                                \
    }
