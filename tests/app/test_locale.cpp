// Qt's own texts under a system locale that is not Turkish: the program starts the way the
// editor does (the locale prepared before the application object, then the translations), in
// an environment set to the C locale, and Qt's file dialog must still speak Turkish.

#include "shell/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <clocale>

class TestLocale : public QObject {
    Q_OBJECT

private slots:
    void environment_and_c_library_keep_their_locale()
    {
        QCOMPARE(qgetenv("LC_ALL"), QByteArray("C"));
        QCOMPARE(QByteArray(std::setlocale(LC_ALL, nullptr)), QByteArray("C"));
        QCOMPARE(QLocale().language(), QLocale::Turkish);
    }

    void file_dialog_speaks_turkish()
    {
        const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
        const QDateTime stamp(QDate(2024, 3, 5), QTime(14, 7));
        // the check means something only where the two locales differ
        QVERIFY(turkish.formattedDataSize(1536) != QLocale::c().formattedDataSize(1536));
        QVERIFY(turkish.toString(stamp, QLocale::ShortFormat) != QLocale::c().toString(stamp, QLocale::ShortFormat));

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("klasör")));
        QFile file(dir.filePath(QStringLiteral("belge.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536, 'x'));
        file.flush();
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();

        // The desktop's dialog would follow the environment's language: Qt's own is used.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
        QFileDialog dialog(nullptr, QStringLiteral("Dosya aç"), dir.path());
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        auto* view = dialog.findChild<QTreeView*>();
        QVERIFY(view);
        const QAbstractItemModel* model = view->model();
        QTRY_COMPARE(model->rowCount(view->rootIndex()), 2);
        QStringList folder;
        QStringList pdf;
        for (int row = 0; row < 2; ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column)
                cells << model->index(row, column, view->rootIndex()).data().toString();
            (cells.first() == QStringLiteral("klasör") ? folder : pdf) = cells;
        }
        QCOMPARE(folder.value(2), QStringLiteral("Klasör"));
        QCOMPARE(pdf.value(1), turkish.formattedDataSize(1536));
        QCOMPARE(pdf.value(3), turkish.toString(stamp, QLocale::ShortFormat));
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C");
    theme::prepare_locale();
    QApplication app(argc, argv);
    theme::install_translations(app);
    TestLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_locale.moc"
