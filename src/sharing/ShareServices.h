#pragma once

// How prepared copies leave the program on Linux: the folder opened in the file manager, the files
// put on the clipboard for any application to paste, a new e-mail with them attached (xdg-email),
// and the hand-off to WhatsApp through its desktop entry (the files on the clipboard, then the
// application started). Programs are started with argument lists, never through a shell, and a
// program that does not start or fails is reported in Spanish instead of passing for success.
//
// Main thread. Nothing here copies, moves or deletes a file.

#include <QClipboard>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulv::sharing {

inline constexpr const char* kClipboardDone =
    "Copias en el portapapeles. Pégalas en la aplicación que quieras.";
inline constexpr const char* kWhatsAppReady =
    "Copias listas. En WhatsApp, elige un chat y pega con Ctrl+V. Revisa las fotos antes de enviarlas.";
inline constexpr const char* kWhatsAppMissing = "Instala WhatsApp o elige otra aplicación en Compartir.";
inline constexpr const char* kWhatsAppFailed = "No se pudo abrir WhatsApp. Las copias siguen preparadas.";
inline constexpr const char* kEmailMissing =
    "No se encontró xdg-email para abrir el correo. Instala xdg-utils o elige otra aplicación en Compartir.";
inline constexpr const char* kEmailFailed =
    "No se pudo abrir el programa de correo. Las copias siguen preparadas.";
inline constexpr const char* kEmailDone = "Se abrió un correo nuevo con las copias adjuntas.";
// Followed by the folder, so the user can still find the copies.
inline constexpr const char* kFolderFailed = "No se pudo abrir la carpeta de las copias. Están en ";
inline constexpr const char* kNoCopies = "Prepara las copias antes de compartirlas.";

// Starts programs. The system's runs them with QProcess; tests record what would have run.
class ProgramLauncher
{
public:
    virtual ~ProgramLauncher() = default;
    // Starts the program on its own, not waiting for it; false when it could not be started.
    virtual bool launch(const QString& program, const QStringList& arguments) = 0;
    // Runs the program to its end (at most 60 s); `done` gets its exit code, or nothing when it could
    // not start, crashed or ran out of time. `done` is called on the main thread, maybe later.
    virtual void run(const QString& program, const QStringList& arguments,
                     std::function<void(std::optional<int> exitCode)> done) = 0;
};

std::unique_ptr<ProgramLauncher> makeSystemLauncher();

// What the user reads after an action: the text and whether it went wrong.
struct ShareFeedback
{
    QString text;
    bool failed = false;
};
using FeedbackSink = std::function<void(const ShareFeedback&)>;

// The files as file URLs, in order, plus the forms file managers paste from.
void putFilesOnClipboard(const std::vector<std::filesystem::path>& files, QClipboard& clipboard);

void openFolder(const std::filesystem::path& folder, ProgramLauncher& launcher, FeedbackSink done);

// xdg-email with one "--attach" per file.
QStringList emailArguments(const std::vector<std::filesystem::path>& files);
void emailCopies(const std::vector<std::filesystem::path>& files, ProgramLauncher& launcher,
                 FeedbackSink done);

// An application's desktop entry: where it is and its command with the field codes taken out.
struct DesktopEntry
{
    std::filesystem::path file;
    QString name;
    QStringList command;
};

// The Exec value split as the desktop entry format quotes it, field codes (%f, %U, ...) removed and
// "%%" read as "%". Empty when the quoting is broken.
QStringList desktopCommand(const QString& exec);

// The folders holding applications' desktop entries: $XDG_DATA_HOME, $XDG_DATA_DIRS and the export
// folders of Flatpak and Snap, each with "applications".
std::vector<std::filesystem::path> applicationFolders();

// The first visible application entry whose name or file name contains "whatsapp" (any case).
std::optional<DesktopEntry> findWhatsAppEntry(const std::vector<std::filesystem::path>& folders);

// The hand-off: the files on the clipboard, then WhatsApp started. A missing entry or a start that
// fails is a failure; the copies stay where they are either way.
ShareFeedback sendToWhatsApp(const std::vector<std::filesystem::path>& files, QClipboard& clipboard,
                             ProgramLauncher& launcher, const std::vector<std::filesystem::path>& folders);

} // namespace ulv::sharing
