// The program's entry: a launcher that links only the C library. Large catalogs load much faster
// from a huge-page heap, and glibc reads that setting only as a process starts, so the launcher
// starts itself again with it, which costs no more than starting a program that links only the C
// library, because nothing else is loaded yet. The processes the program starts (ExifTool, the web
// view's, a file manager) get the user's own GLIBC_TUNABLES back.
// Only then does it load the program, a library beside it (ULV_PROGRAM_LIBRARY, relative to the
// launcher's folder), and run its entry (ULV_PROGRAM_ENTRY). The program's modules take symbols
// from that library, so it is loaded for every later library to see.
// Started through the dynamic loader ("/lib64/ld-linux-x86-64.so.2 ulv_fotos", as on a drive
// mounted noexec), the process's executable is the loader: the launcher then neither restarts (the
// loader would take the arguments for its own) nor looks for the program beside the loader.
#include <dlfcn.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";
// The user's own GLIBC_TUNABLES across the restart: "=" and its value, or empty when there was none.
constexpr char kUserTunables[] = "ULV_USER_GLIBC_TUNABLES";

// Starts `launcher` (this program, by its own name, so the process keeps it) again with the setting.
// Returns normally (without restarting) when the setting is already there or the restart fails.
void restartWithHugePageHeap(const char* launcher, char** argv)
{
    const char* current = getenv("GLIBC_TUNABLES");
    if (current != nullptr && strstr(current, kTunable) != nullptr) {
        return;
    }
    char value[4096];
    const int length = current != nullptr && *current != '\0'
                           ? snprintf(value, sizeof value, "%s:%s=1", current, kTunable)
                           : snprintf(value, sizeof value, "%s=1", kTunable);
    if (length < 0 || static_cast<size_t>(length) >= sizeof value) {
        return;
    }
    char user[sizeof value];
    const int userLength =
        snprintf(user, sizeof user, "%s%s", current != nullptr ? "=" : "", current != nullptr ? current : "");
    if (userLength < 0 || static_cast<size_t>(userLength) >= sizeof user ||
        setenv(kUserTunables, user, 1) != 0 || setenv("GLIBC_TUNABLES", value, 1) != 0) {
        return;
    }
    execv(launcher, argv);
    // Could not restart: carry on with the ordinary heap.
}

// Gives the environment back the user's own GLIBC_TUNABLES, for the processes the program starts.
// glibc read the setting as this process started, so the program keeps its heap.
void restoreUserTunables()
{
    const char* user = getenv(kUserTunables);
    if (user == nullptr) {
        return;
    }
    if (*user == '=') {
        setenv("GLIBC_TUNABLES", user + 1, 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
    unsetenv(kUserTunables);
}

// The process's executable; false if it cannot be read.
bool executablePath(char (&path)[PATH_MAX])
{
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    return true;
}

// The file this launcher's code was mapped from, as /proc/self/maps names it; false if it is not
// found there.
bool mappedLauncherPath(char (&path)[PATH_MAX])
{
    FILE* maps = fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return false;
    }
    const auto code = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&mappedLauncherPath));
    bool found = false;
    char* line = nullptr;
    size_t capacity = 0;
    while (!found && getline(&line, &capacity, maps) > 0) {
        // "start-end perms offset device inode   path"
        unsigned long start = 0;
        unsigned long end = 0;
        int pathStart = 0;
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &pathStart) < 2 || code < start ||
            code >= end || pathStart == 0 || line[pathStart] != '/') {
            continue;
        }
        char* name = line + pathStart;
        name[strcspn(name, "\n")] = '\0';
        found = strlen(name) < sizeof path;
        if (found) {
            strcpy(path, name);
        }
    }
    free(line);
    fclose(maps);
    return found;
}

// This launcher's path, in `path`; `direct` tells whether the process's executable is the launcher
// itself. False if neither can be found.
bool launcherPath(char (&path)[PATH_MAX], bool& direct)
{
    char mapped[PATH_MAX];
    const bool haveExecutable = executablePath(path);
    if (!mappedLauncherPath(mapped)) {
        // Without the maps the executable is the best guess, as it is in every ordinary start.
        direct = haveExecutable;
        return haveExecutable;
    }
    direct = haveExecutable && strcmp(path, mapped) == 0;
    if (!direct) {
        strcpy(path, mapped);
    }
    return true;
}

// The program library's path, beside the launcher at `path`, in place; false if it does not fit.
bool programLibrary(char (&path)[PATH_MAX])
{
    char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        return false;
    }
    slash[1] = '\0';
    return strlen(path) + strlen(ULV_PROGRAM_LIBRARY) < sizeof path &&
           strcat(path, ULV_PROGRAM_LIBRARY) != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    char path[PATH_MAX];
    bool direct = false;
    if (!launcherPath(path, direct)) {
        fputs("ULV Fotos no encuentra su propia carpeta.\n", stderr);
        return 1;
    }
    if (direct) {
        restartWithHugePageHeap(path, argv);
    }
    restoreUserTunables();
    if (!programLibrary(path)) {
        fputs("ULV Fotos no encuentra su propia carpeta.\n", stderr);
        return 1;
    }
    void* program = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
    void* entry = program != nullptr ? dlsym(program, ULV_PROGRAM_ENTRY) : nullptr;
    if (entry == nullptr) {
        // The loader's own text is English: a Spanish reason first, its text only as the detail.
        const char* detail = dlerror();
        fprintf(stderr, "ULV Fotos no pudo cargar el programa %s: %s\n(detalle del cargador: %s)\n", path,
                access(path, R_OK) != 0 ? "el archivo falta o no se puede leer"
                                        : "el archivo está dañado o falta una biblioteca que necesita",
                detail != nullptr ? detail : "ninguno");
        return 1;
    }
    int (*run)(int, char**) = nullptr;
    static_assert(sizeof run == sizeof entry);
    memcpy(&run, &entry, sizeof run);
    return run(argc, argv);
}
