#pragma once
// Libraries the program loads when a feature first needs them, not at every start: text
// recognition, Leptonica's image formats, HarfBuzz's subsetter. Once loaded they stay loaded.

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <vector>

namespace runtime_library {

// A library by file name or path, with the major version of its soname (-1: unversioned).
struct Candidate {
    QString name;
    int version = -1;
};

// The first candidate that loads, kept for the rest of the process; null when none does, with
// each failure's reason added to `problems`.
QLibrary* load_first(const std::vector<Candidate>& candidates, QStringList& problems);

// Sets `target` to the library's entry point `name`; false when it has none.
template <typename F>
bool resolve(QLibrary& library, const char* name, F& target)
{
    target = reinterpret_cast<F>(library.resolve(name));
    return target != nullptr;
}

} // namespace runtime_library
