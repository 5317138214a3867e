// Under the sanitizers, GLib memory our own code leaks (a hash table, a GError, a GList, as the
// keychain allocates them) is reported with the leak suppressions in force (LSAN_OPTIONS, as .ci/run
// sets them), and a process that leaks nothing still ends cleanly. Built in the sanitized tree only.

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ulv {
namespace {

// GLib's function `name`, through the loader: Qt brings GLib, the tests do not link it.
template <typename Function> Function* glib(const char* name)
{
    void* address = ::dlsym(RTLD_DEFAULT, name);
    Function* function = nullptr;
    std::memcpy(&function, &address, sizeof address);
    return function;
}

void leakGlibMemory()
{
    auto* hashTableNew = glib<void*(void*, void*)>("g_hash_table_new");
    auto* errorNewLiteral = glib<void*(std::uint32_t, int, const char*)>("g_error_new_literal");
    auto* listAppend = glib<void*(void*, void*)>("g_list_append");
    if (hashTableNew == nullptr || errorNewLiteral == nullptr || listAppend == nullptr) {
        std::_Exit(3);
    }
    static int item = 0;
    [[maybe_unused]] void* volatile table = hashTableNew(reinterpret_cast<void*>(glib<void>("g_str_hash")),
                                                         reinterpret_cast<void*>(glib<void>("g_str_equal")));
    [[maybe_unused]] void* volatile error = errorNewLiteral(1, 2, "un error que nadie libera");
    [[maybe_unused]] void* volatile list = listAppend(nullptr, &item);
}

bool endedCleanly(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class GlibLeaks : public testing::Test
{
protected:
    // GLib's small blocks taken from malloc, where LeakSanitizer sees them, as the sanitized run
    // takes them; the child process started for each case inherits it.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        m_slice = qgetenv("G_SLICE");
        m_sliceWasSet = qEnvironmentVariableIsSet("G_SLICE");
        qputenv("G_SLICE", "always-malloc");
    }

    void TearDown() override
    {
        if (m_sliceWasSet) {
            qputenv("G_SLICE", m_slice);
        } else {
            qunsetenv("G_SLICE");
        }
    }

private:
    QByteArray m_slice;
    bool m_sliceWasSet = false;
};

TEST_F(GlibLeaks, OursAreReportedAndAProcessWithoutLeaksEndsCleanly)
{
    EXPECT_EXIT(
        {
            leakGlibMemory();
            std::exit(0);
        },
        [](int status) { return !endedCleanly(status); }, "LeakSanitizer: detected memory leaks");
    EXPECT_EXIT(std::exit(0), endedCleanly, "");
}

} // namespace
} // namespace ulv
