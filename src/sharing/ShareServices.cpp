/*
 * Hands prepared files to other programs: a file manager, a mail program, the clipboard, or
 * WhatsApp found through its desktop entry. Programs start through a ProgramLauncher. The folder
 * and mail actions wait for an exit code and report later through a callback, while the WhatsApp
 * hand-off returns its result at once because it waits just for the start. Desktop entries are
 * searched folder by folder, parsed, and their Exec line split into a program and its arguments.
 */
#include "sharing/ShareServices.h"

#include "sharing/Logging.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace ulv::sharing {

namespace {

// The header promises callers this limit of 60 s, so the two must change together.
constexpr int kRunLimitMs = 60'000;

// Its run() depends on Qt signals and a timer, so the calling thread needs a running event loop
// for `done` to be called.
class SystemLauncher final : public ProgramLauncher
{
public:
    bool launch(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }

    void run(const QString& program, const QStringList& arguments,
             std::function<void(std::optional<int> exitCode)> done) override
    {
        auto* process = new QProcess;
        // Shared because the handlers below each hold a copy of `report`: emptying the function
        // through one of them empties it for all, so `done` is called at most once.
        auto finish = std::make_shared<std::function<void(std::optional<int>)>>(std::move(done));
        const auto report = [process, finish](std::optional<int> exitCode) {
            if (*finish) {
                // Moved out and cleared before the call, so a report arriving while the callback
                // runs finds nothing left to call. An empty `done` is simply skipped.
                auto callback = std::move(*finish);
                *finish = nullptr;
                callback(exitCode);
            }
            // report() runs inside the process's own signal handlers, where deleting it directly
            // would destroy the sender. Nothing else owns the process, and a repeated
            // deleteLater() does no harm.
            process->deleteLater();
        };
        QObject::connect(process, &QProcess::finished, process,
                         [report](int code, QProcess::ExitStatus status) {
                             // The code has a meaning just after a normal exit; a crash is passed
                             // on as no code.
                             report(status == QProcess::NormalExit ? std::optional<int>(code) : std::nullopt);
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [report](QProcess::ProcessError error) {
            // A failed start is not followed by finished(), so it is reported here. A crash does
            // bring finished(), which handles it.
            if (error == QProcess::FailedToStart) {
                report(std::nullopt);
            }
        });
        // The process is the timer's context object, so a program that ends after 2 s takes the
        // pending timer with it when it is deleted.
        QTimer::singleShot(kRunLimitMs, process, [process, report] {
            process->kill();
            // Reported without waiting for the killed program to end; the finished() that may
            // follow finds the callback gone.
            report(std::nullopt);
        });
        // The program's output goes to our own output instead of into buffers nobody reads.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Started last, with the handlers connected, so that an early failure is not missed.
        process->start(program, arguments);
    }
};

QStringList localPaths(const std::vector<std::filesystem::path>& files)
{
    QStringList paths;
    for (const std::filesystem::path& file : files) {
        paths.push_back(QString::fromStdString(file.string()));
    }
    return paths;
}

// The value of an entry's key: \s, \n, \t, \r and \\ stand for what they name.
QString unescapedValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept. Before any other
        // character the backslash is dropped, so a\sb becomes "a b" and \x becomes "x".
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        out += next == u's'   ? QChar(u' ')
               : next == u'n' ? QChar(u'\n')
               : next == u't' ? QChar(u'\t')
               : next == u'r' ? QChar(u'\r')
                              : next;
    }
    return out;
}

// Reads the file once, line by line; a key that appears twice keeps its last value. Translated
// names such as Name[es] do not equal "Name" and are passed over.
std::optional<DesktopEntry> readEntry(const std::filesystem::path& file)
{
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    bool inMainGroup = false;
    QString name;
    QString exec;
    QString type;
    bool hidden = false;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as [Desktop Action ...], have their own Name and Exec, which
            // would overwrite the application's.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // The first "=" ends the key, so an Exec of "env A=B app" keeps its own "=" in the value.
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || line.startsWith(u'#') || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // Trimmed before unescaping, so that a space written as \s at either end survives.
        const QString value = unescapedValue(line.mid(equals + 1).trimmed());
        if (key == QStringLiteral("Name")) {
            name = value;
        } else if (key == QStringLiteral("Exec")) {
            exec = value;
        } else if (key == QStringLiteral("Type")) {
            type = value;
        } else if (key == QStringLiteral("Hidden")) {
            hidden = value == QStringLiteral("true");
        }
    }
    // An absent Exec and broken quoting both give an empty command and so no entry. A returned
    // entry therefore has at least a program name, which sendToWhatsApp relies on.
    const QStringList command = desktopCommand(exec);
    if (hidden || type != QStringLiteral("Application") || command.isEmpty()) {
        return std::nullopt;
    }
    return DesktopEntry{file, name, command};
}

} // namespace

std::unique_ptr<ProgramLauncher> makeSystemLauncher()
{
    return std::make_unique<SystemLauncher>();
}

void putFilesOnClipboard(const std::vector<std::filesystem::path>& files, QClipboard& clipboard)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray gnome("copy");
    for (const QString& path : localPaths(files)) {
        urls.push_back(QUrl::fromLocalFile(path));
        gnome += '\n' + urls.back().toEncoded();
    }
    data->setUrls(urls);
    // GNOME's and KDE's file managers paste files from their own form.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    // The clipboard takes ownership of `data`, so it is not deleted here.
    clipboard.setMimeData(data);
}

void openFolder(const std::filesystem::path& folder, ProgramLauncher& launcher, FeedbackSink done)
{
    launcher.run(
        QStringLiteral("xdg-open"), {QString::fromStdString(folder.string())},
        [done = std::move(done), folder](std::optional<int> exitCode) {
            // An empty optional does not equal 0, so a failed start, a crash, a timeout and a
            // non-zero code all take the other branch.
            if (exitCode == 0) {
                done({QStringLiteral("Copias en %1").arg(QString::fromStdString(folder.string())), false});
            } else {
                done({QString::fromUtf8(kFolderFailed) + QString::fromStdString(folder.string()), true});
            }
        });
}

QStringList emailArguments(const std::vector<std::filesystem::path>& files)
{
    QStringList arguments;
    for (const QString& path : localPaths(files)) {
        arguments << QStringLiteral("--attach") << path;
    }
    return arguments;
}

void emailCopies(const std::vector<std::filesystem::path>& files, ProgramLauncher& launcher,
                 FeedbackSink done)
{
    if (files.empty()) {
        // Here `done` is called before this function returns; in the other case the launcher
        // decides when.
        done({QString::fromUtf8(kNoCopies), true});
        return;
    }
    launcher.run(
        QStringLiteral("xdg-email"), emailArguments(files),
        [done = std::move(done)](std::optional<int> exitCode) {
            if (!exitCode) {
                done({QString::fromUtf8(kEmailMissing), true});
            } else {
                done({QString::fromUtf8(*exitCode == 0 ? kEmailDone : kEmailFailed), *exitCode != 0});
            }
        });
}

// Splits in one pass, with quotes and backslashes applied after readEntry has undone the file's
// own escapes. For example, "/opt/My App/run" --x=%% %U gives two words, /opt/My App/run and
// --x=%; the lone %U leaves no empty word behind.
QStringList desktopCommand(const QString& exec)
{
    QStringList words;
    QString word;
    bool quoted = false;
    // Tells an empty quoted word from the gap between words: app "" x gives three words, the
    // middle one empty.
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        if (c == u'"') {
            // A quote may open in the middle of a word and does not split it: --a="b c" becomes
            // the single word --a=b c.
            quoted = inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else if (c == u'%' && i + 1 < exec.size()) {
            // Field codes stand for files and names the launcher would pass; the hand-off passes none.
            if (exec[++i] == u'%') {
                word += u'%';
                inWord = true;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    // A quote still open at the end makes the whole line unusable, so no half-read command is run.
    if (quoted) {
        return {};
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// The order matters, because findWhatsAppEntry takes the first match: the user's own folders come
// before the system's. With HOME set and neither XDG variable, the result is six folders, two of
// them under HOME.
std::vector<std::filesystem::path> applicationFolders()
{
    std::vector<std::filesystem::path> roots;
    const QByteArray home = qgetenv("HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (!dataHome.isEmpty()) {
        roots.emplace_back(dataHome.toStdString());
    } else if (!home.isEmpty()) {
        roots.emplace_back(std::filesystem::path(home.toStdString()) / ".local" / "share");
    }
    if (!home.isEmpty()) {
        roots.emplace_back(std::filesystem::path(home.toStdString()) / ".local/share/flatpak/exports/share");
    }
    QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = "/usr/local/share:/usr/share";
    }
    for (const QByteArray& dir : dataDirs.split(':')) {
        // An empty piece, as in "/a::/b", would become the relative path "applications" and be
        // searched in the current directory.
        if (!dir.isEmpty()) {
            roots.emplace_back(dir.toStdString());
        }
    }
    roots.emplace_back("/var/lib/flatpak/exports/share");
    std::vector<std::filesystem::path> folders;
    for (const std::filesystem::path& root : roots) {
        folders.push_back(root / "applications");
    }
    // Added after the loop because this path already ends in "applications".
    folders.emplace_back("/var/lib/snapd/desktop/applications");
    return folders;
}

std::optional<DesktopEntry> findWhatsAppEntry(const std::vector<std::filesystem::path>& folders)
{
    for (const std::filesystem::path& folder : folders) {
        // Sorting by name makes the choice repeatable when several entries match. A folder that
        // does not exist gives an empty list and is passed over.
        QDir dir(QString::fromStdString(folder.string()), QStringLiteral("*.desktop"), QDir::Name,
                 QDir::Files);
        for (const QString& fileName : dir.entryList()) {
            const std::optional<DesktopEntry> entry = readEntry(folder / fileName.toStdString());
            if (entry && (entry->name.contains(QStringLiteral("whatsapp"), Qt::CaseInsensitive) ||
                          fileName.contains(QStringLiteral("whatsapp"), Qt::CaseInsensitive))) {
                return entry;
            }
        }
    }
    return std::nullopt;
}

ShareFeedback sendToWhatsApp(const std::vector<std::filesystem::path>& files, QClipboard& clipboard,
                             ProgramLauncher& launcher, const std::vector<std::filesystem::path>& folders)
{
    if (files.empty()) {
        return {QString::fromUtf8(kNoCopies), true};
    }
    // Looked up before the clipboard is touched, so that without WhatsApp the user's clipboard
    // keeps what it had.
    const std::optional<DesktopEntry> entry = findWhatsAppEntry(folders);
    if (!entry) {
        return {QString::fromUtf8(kWhatsAppMissing), true};
    }
    // Filled before the start, so the files are ready to paste when the window appears. If the
    // start fails they stay on the clipboard.
    putFilesOnClipboard(files, clipboard);
    if (!launcher.launch(entry->command.front(), entry->command.mid(1))) {
        qCWarning(sharingLog, "WhatsApp did not start from %s", entry->file.c_str());
        return {QString::fromUtf8(kWhatsAppFailed), true};
    }
    // Success means that the program was started; choosing a chat and pasting are left to the
    // user, as the text says.
    return {QString::fromUtf8(kWhatsAppReady), false};
}

} // namespace ulv::sharing
