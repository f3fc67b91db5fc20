#include "runtime_library.h"

#include <memory>
#include <mutex>

namespace runtime_library {

namespace {

// The libraries loaded, held for the life of the process. Destroying a QLibrary at exit leaves
// its library loaded: such libraries keep process-wide state (Tesseract's, Leptonica's) that
// must not go while anything may still call into them.
struct Loaded {
    std::mutex mutex;
    std::vector<std::unique_ptr<QLibrary>> libraries;
};

Loaded& loaded()
{
    static Loaded all;
    return all;
}

} // namespace

QLibrary* load_first(const std::vector<Candidate>& candidates, QStringList& problems)
{
    for (const Candidate& candidate : candidates) {
        auto library = candidate.version >= 0 ? std::make_unique<QLibrary>(candidate.name, candidate.version)
                                              : std::make_unique<QLibrary>(candidate.name);
        if (library->load()) {
            Loaded& all = loaded();
            const std::lock_guard<std::mutex> lock(all.mutex);
            all.libraries.push_back(std::move(library));
            return all.libraries.back().get();
        }
        problems << library->errorString();
    }
    return nullptr;
}

} // namespace runtime_library
