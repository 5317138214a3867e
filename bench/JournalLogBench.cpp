// Reading a journal whose log was never folded into its manifest, as the start after a crash does:
// a log that adds N records and moves each one state on, read back by loadJournals. The time should
// grow with N, not faster.

#include "organizer/JournalLog.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ulv::bench {
namespace {

namespace fs = std::filesystem;

// A data folder holding one journal: its manifest as the organisation started, and the log of N
// records, each added and then marked as copied, as a crash leaves it.
class UnfoldedJournal
{
public:
    explicit UnfoldedJournal(int records)
        : m_data(fs::temp_directory_path() /
                 ("ulv-journal-bench-" + std::to_string(::getpid()) + "-" + std::to_string(records)))
    {
        fs::remove_all(m_data);
        ChangeJournal journal;
        journal.id = Uuid::random();
        journal.state = "preparing";
        const auto folder = journalFolder(m_data, journal.id);
        fs::create_directories(folder);
        JournalLog log(realFileOperations(), folder);
        log.start(journal);
        log.setJournalState("committing");
        for (int i = 0; i < records; ++i) {
            const std::string name = "IMG_" + std::to_string(i) + ".jpg";
            ChangeRecord record;
            record.id = Uuid::random();
            record.source = "/home/ana/Buzón/" + name;
            record.destination = "/home/ana/Fotos/2023/07/" + name;
            record.backup = (folder / "Originals" / name).string();
            record.beforeHash = std::string(64, 'a');
            record.afterHash = std::string(64, 'b');
            record.state = "staged";
            log.addRecord(record);
            log.setRecordState(record.id, "copied");
        }
        log.flush();
    }
    ~UnfoldedJournal() { fs::remove_all(m_data); }
    UnfoldedJournal(const UnfoldedJournal&) = delete;
    UnfoldedJournal& operator=(const UnfoldedJournal&) = delete;

    const fs::path& data() const { return m_data; }

private:
    fs::path m_data;
};

void BM_JournalLogRead(benchmark::State& state)
{
    const auto records = static_cast<int>(state.range(0));
    const UnfoldedJournal journal(records);
    for (auto _ : state) {
        const auto journals = loadJournals(journal.data());
        if (journals.size() != 1 || journals[0].records.size() != static_cast<std::size_t>(records)) {
            state.SkipWithError("the journal did not read back whole");
            return;
        }
        benchmark::DoNotOptimize(journals);
    }
    state.counters["records"] = records;
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_JournalLogRead)->Arg(5'000)->Arg(40'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ulv::bench
