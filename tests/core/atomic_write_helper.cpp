// A save that never finishes: it writes a document into the temporary file of the atomic writer
// for the file named on the command line, as the editor's save does, says which temporary file
// that is, and waits to be killed before it would take the file's place.

#include "document/atomic_write.h"
#include "mupdf/document_io.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    atomic_write::write_file_with(QFile::decodeName(argv[1]), [](const QString& temp_path) {
        const mupdf::Document doc = mupdf::new_pdf();
        mupdf::write_pdf(doc.get(), temp_path, mupdf::WriteOptions{});
        std::printf("%s\n", QFile::encodeName(temp_path).constData());
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    return 0;
}
