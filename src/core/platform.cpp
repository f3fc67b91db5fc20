#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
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

bool make_private_folder(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return false;
    if (!QDir().mkpath(info.absolutePath()))
        return false;
#ifdef _WIN32
    // A folder in the user's profile already inherits an access list that keeps other users
    // out; narrowing it further would take an explicit ACL (SetNamedSecurityInfoW), which is
    // not written yet.
    return QDir().mkpath(path);
#else
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    // Created owner-only from the start, so that it is never briefly open to others.
    if (!info.exists() && ::mkdir(name.constData(), S_IRWXU) != 0 && !QFileInfo(path).isDir())
        return false;
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;
    if ((st.st_mode & 07777) == S_IRWXU)
        return true;
    return ::chmod(name.constData(), S_IRWXU) == 0;
#endif
}

bool make_private_file(const QString& path)
{
#ifdef _WIN32
    // Files take the access list of their folder; see make_private_folder.
    return QFileInfo::exists(path);
#else
    return ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) == 0;
#endif
}

} // namespace platform
