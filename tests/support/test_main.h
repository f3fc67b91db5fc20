#pragma once
// The entry point of every test program: the offscreen platform and the Turkish default
// locale the editor itself runs under.

#include <QApplication>
#include <QLocale>
#include <QTest>

#define KORVANA_TEST_MAIN(TestClass)                                   \
    int main(int argc, char** argv)                                    \
    {                                                                  \
        qputenv("QT_QPA_PLATFORM", "offscreen");                       \
        QApplication app(argc, argv);                                  \
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey)); \
        TestClass tc;                                                  \
        return QTest::qExec(&tc, argc, argv);                          \
    }
