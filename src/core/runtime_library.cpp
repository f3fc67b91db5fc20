/*
 * Tries the candidates in order and stops at the first that loads. A failed one is deleted after
 * its error is noted, so the list can hold entries even on success.
 */
#include "runtime_library.h"

namespace runtime_library {

QLibrary* load_first(const std::vector<Candidate>& candidates, QStringList& problems)
{
    for (const Candidate& candidate : candidates) {
        // Never unloaded: such libraries keep process-wide state (Tesseract's, Leptonica's).
        auto* library = candidate.version >= 0 ? new QLibrary(candidate.name, candidate.version)
                                               : new QLibrary(candidate.name);
        if (library->load())
            return library;
        problems << library->errorString();
        delete library;
    }
    return nullptr;
}

} // namespace runtime_library
