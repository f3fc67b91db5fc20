#include "shell/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

void set_app_user_model_id(const QString& id)
{
#ifdef _WIN32
    // Looked up at run time so that the program also starts on systems without the call.
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    if (HMODULE shell = LoadLibraryW(L"shell32.dll")) {
        if (auto set = reinterpret_cast<SetId>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")))
            set(reinterpret_cast<PCWSTR>(id.utf16()));
    }
#else
    Q_UNUSED(id);
#endif
}

} // namespace platform
