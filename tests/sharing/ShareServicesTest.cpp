// The share menu's Linux services: the command of a desktop entry, finding WhatsApp's entry, the
// hand-off through the clipboard, e-mail through xdg-email with an argument list, and every failure
// reported instead of passing for success.

#include "ShareTestSupport.h"

#include "sharing/ShareServices.h"
#include "support/TempDir.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

namespace ulv::sharing {
namespace {

using test::FakeLauncher;
using test::TempDir;

struct ExecCase
{
    // The raw Exec value as it stands in a desktop entry, quotes, escapes and field codes
    // included.
    const char* exec;
    // The program followed by its arguments. An empty list means that no command could be made, as
    // for an unclosed quote or an empty value.
    QStringList command;
};

// GoogleTest finds this through the namespace of ExecCase, so a failing case is reported by its
// Exec text instead of as raw bytes.
void PrintTo(const ExecCase& c, std::ostream* out)
{
    *out << c.exec;
}

class DesktopCommands : public testing::TestWithParam<ExecCase>
{};

// Only real field codes go: %U and %u vanish as whole arguments, while @@u and @@ stay. Quotes
// group and are then dropped, \" becomes a plain quote and %% becomes one percent sign, so the
// "Whats App" line yields exactly four arguments.
TEST_P(DesktopCommands, SplitAsTheFormatQuotesWithoutFieldCodes)
{
    EXPECT_EQ(desktopCommand(QString::fromUtf8(GetParam().exec)), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Exec, DesktopCommands,
    testing::Values(ExecCase{"whatsapp-for-linux %U", {"whatsapp-for-linux"}},
                    ExecCase{
                        "/usr/bin/flatpak run --command=wa com.example.WhatsApp @@u %u @@",
                        {"/usr/bin/flatpak", "run", "--command=wa", "com.example.WhatsApp", "@@u", "@@"}},
                    ExecCase{R"("/opt/Whats App/wa" --name "chat \"uno\"" 100%%)",
                             {"/opt/Whats App/wa", "--name", "chat \"uno\"", "100%"}},
                    ExecCase{R"("/opt/unclosed --flag)", {}}, ExecCase{"", {}}));

// The body starts with keys of the main group, since the header is put in front here; it may open
// further groups itself.
void writeEntry(const std::filesystem::path& file, const std::string& body)
{
    test::writeFile(file, "[Desktop Entry]\n" + body);
}

TEST(WhatsAppEntry, FoundByNameOrFileNameSkippingHiddenAndNonApplications)
{
    TempDir dir;
    const std::filesystem::path first = dir / "a";
    const std::filesystem::path second = dir / "b";
    // Both its name and its file name match, so only Hidden=true can rule it out.
    writeEntry(first / "hidden-whatsapp.desktop",
               "Type=Application\nName=WhatsApp\nExec=hidden\nHidden=true\n");
    writeEntry(first / "link.desktop", "Type=Link\nName=WhatsApp Web\nURL=https://example.test\n");
    writeEntry(first / "notes.desktop", "Type=Application\nName=Notas\nExec=notes\n");
    // Matches by file name alone, since its Name is "Mensajes". The action group repeats Name and
    // Exec, and neither may replace the values of the main group: the command has to stay the
    // flatpak one.
    writeEntry(
        second / "com.example.WhatsApp.desktop",
        "Type=Application\nName=Mensajes\nExec=flatpak run com.example.WhatsApp %U\n[Desktop Action new]\n"
        "Name=WhatsApp otra\nExec=other\n");
    // The directory that does not exist comes first, so the search has to pass over it and go on.
    const std::optional<DesktopEntry> entry = findWhatsAppEntry({dir / "missing", first, second});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->file, second / "com.example.WhatsApp.desktop");
    EXPECT_EQ(entry->command, (QStringList{"flatpak", "run", "com.example.WhatsApp"}));
    // On its own the first directory gives nothing, which shows that its entries are rejected and
    // not merely outranked by the later match.
    EXPECT_FALSE(findWhatsAppEntry({first}));
}

TEST(WhatsAppHandOff, PutsTheCopiesOnTheClipboardThenStartsTheApplication)
{
    TempDir dir;
    // The quoted program path contains a space and must stay whole. %F disappears without the
    // copies taking its place: they travel on the clipboard only.
    writeEntry(dir / "apps" / "wa.desktop",
               "Type=Application\nName=WhatsApp\nExec=\"/opt/wa/wa app\" --x %F\n");
    const std::vector<std::filesystem::path> copies{dir / "1-uno.jpg", dir / "2-dos y tres.jpg"};
    QClipboard& clipboard = *QGuiApplication::clipboard();

    FakeLauncher launcher;
    const ShareFeedback ready = sendToWhatsApp(copies, clipboard, launcher, {dir / "apps"});
    EXPECT_FALSE(ready.failed);
    EXPECT_EQ(ready.text, QString::fromUtf8(kWhatsAppReady));
    ASSERT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(launcher.launched[0].program, "/opt/wa/wa app");
    EXPECT_EQ(launcher.launched[0].arguments, QStringList{"--x"});
    // List equality also checks the order, so the copies must be offered in the order they were
    // given.
    const QList<QUrl> urls = clipboard.mimeData()->urls();
    EXPECT_EQ(urls, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(copies[0].string())),
                                 QUrl::fromLocalFile(QString::fromStdString(copies[1].string()))}));

    // A start that fails is reported, not taken for success.
    launcher.launchStarts = false;
    // The fake records the call even when it answers that the start failed, so only the feedback
    // is checked here.
    const ShareFeedback failed = sendToWhatsApp(copies, clipboard, launcher, {dir / "apps"});
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.text, QString::fromUtf8(kWhatsAppFailed));

    // Without an entry nothing is started and the clipboard keeps what it held.
    clipboard.setText(QStringLiteral("lo que había"));
    // A fresh launcher, because the first one already holds the two earlier starts and could not
    // show that nothing was started.
    FakeLauncher untouched;
    const ShareFeedback missing = sendToWhatsApp(copies, clipboard, untouched, {dir / "none"});
    EXPECT_TRUE(missing.failed);
    // The sheet's wording: the user is pointed at another application in "Compartir…".
    EXPECT_EQ(missing.text, QStringLiteral("Instala WhatsApp o elige otra aplicación en Compartir."));
    EXPECT_TRUE(untouched.launched.empty());
    EXPECT_EQ(clipboard.text(), QStringLiteral("lo que había"));
    // The entry does exist here, so the empty list of copies alone causes the failure.
    EXPECT_TRUE(sendToWhatsApp({}, clipboard, untouched, {dir / "apps"}).failed);
}

struct EmailCase
{
    const char* name;
    // What the launcher passes to the callback. No value is a different outcome from a non-zero
    // code: it must give kEmailMissing, not kEmailFailed.
    std::optional<int> exitCode;
    const char* expected;
    bool failed;
};

void PrintTo(const EmailCase& c, std::ostream* out)
{
    *out << c.name;
}

class EmailHandOff : public testing::TestWithParam<EmailCase>
{};

TEST_P(EmailHandOff, AttachesEveryCopyAsOneArgumentAndReportsTheOutcome)
{
    // A name a shell would split or run stays one argument.
    const std::vector<std::filesystem::path> copies{"/tmp/x/1-foto con espacios.jpg",
                                                    "/tmp/x/2-$(rm -rf ~);'.jpg"};
    FakeLauncher launcher;
    launcher.runExitCode = GetParam().exitCode;
    // Stays empty until the callback runs. The fake launcher calls back inside run(), so the
    // answer is there once emailCopies returns and no event loop is needed.
    std::optional<ShareFeedback> feedback;
    emailCopies(copies, launcher, [&](const ShareFeedback& given) { feedback = given; });
    ASSERT_EQ(launcher.ran.size(), 1u);
    EXPECT_EQ(launcher.ran[0].program, "xdg-email");
    // Each path follows its own --attach, so two copies make four arguments.
    EXPECT_EQ(launcher.ran[0].arguments, (QStringList{"--attach", "/tmp/x/1-foto con espacios.jpg",
                                                      "--attach", "/tmp/x/2-$(rm -rf ~);'.jpg"}));
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->text, QString::fromUtf8(GetParam().expected));
    EXPECT_EQ(feedback->failed, GetParam().failed);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, EmailHandOff,
                         testing::Values(EmailCase{"Opened", 0, kEmailDone, false},
                                         EmailCase{"ClientFailed", 4, kEmailFailed, true},
                                         EmailCase{"NotInstalled", std::nullopt, kEmailMissing, true}),
                         [](const testing::TestParamInfo<EmailCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores in this
                             // suffix, and the names must be unique within the suite.
                             return std::string(param.param.name);
                         });

TEST(FolderAndClipboard, OpenTheFolderAndCopyTheFiles)
{
    FakeLauncher launcher;
    std::vector<ShareFeedback> feedback;
    openFolder("/tmp/ulv-fotos-1/ULV-Compartir-X", launcher,
               [&](const ShareFeedback& given) { feedback.push_back(given); });
    // The first call has already been answered with 0, because the fake calls back at once; this
    // code reaches only the second.
    launcher.runExitCode = 2;
    openFolder("/tmp/ulv-fotos-1/ULV-Compartir-X", launcher,
               [&](const ShareFeedback& given) { feedback.push_back(given); });
    ASSERT_EQ(launcher.ran.size(), 2u);
    EXPECT_EQ(launcher.ran[0].program, "xdg-open");
    EXPECT_EQ(launcher.ran[0].arguments, QStringList{"/tmp/ulv-fotos-1/ULV-Compartir-X"});
    ASSERT_EQ(feedback.size(), 2u);
    EXPECT_FALSE(feedback[0].failed);
    EXPECT_TRUE(feedback[0].text.contains("/tmp/ulv-fotos-1/ULV-Compartir-X"));
    EXPECT_TRUE(feedback[1].failed);
    // The failure text must end in the path, so the user can still find the folder by hand.
    EXPECT_EQ(feedback[1].text.toStdString(),
              std::string(kFolderFailed) + "/tmp/ulv-fotos-1/ULV-Compartir-X");

    QClipboard& clipboard = *QGuiApplication::clipboard();
    putFilesOnClipboard({"/tmp/a b.jpg"}, clipboard);
    EXPECT_EQ(clipboard.mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/a b.jpg")});
    // The file manager's own format sits beside the plain URLs: the word "copy" on the first line,
    // then the file URL with its space written as %20.
    EXPECT_EQ(clipboard.mimeData()->data("x-special/gnome-copied-files"),
              QByteArray("copy\nfile:///tmp/a%20b.jpg"));
}

} // namespace
} // namespace ulv::sharing
