#include "organizer/JournalLog.h"
#include "organizer/Logging.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ulv {

namespace {

// Applies one line; false when it does not decode or names no known record (the log ends there).
bool applyLine(ChangeJournal& journal, std::string_view line)
{
    try {
        const auto document = json::Document::parse(line);
        const json::ObjectReader reader(document.root(), "manifest.log");
        if (reader.find("record") != nullptr) {
            ChangeRecord record = decodeChangeRecord(reader.object("record"));
            const auto existing = std::find_if(journal.records.begin(), journal.records.end(),
                                               [&](const ChangeRecord& r) { return r.id == record.id; });
            if (existing != journal.records.end()) {
                *existing = std::move(record);
            } else {
                journal.records.push_back(std::move(record));
            }
            return true;
        }
        if (const auto id = reader.optUuid("id")) {
            const auto record = std::find_if(journal.records.begin(), journal.records.end(),
                                             [&](const ChangeRecord& r) { return r.id == *id; });
            if (record == journal.records.end()) {
                return false;
            }
            record->state = reader.string("state");
            return true;
        }
        journal.state = reader.string("state");
        return true;
    } catch (const json::JsonDecodeError& error) {
        qCWarning(organizerLog, "A journal log line is skipped: %s", error.what());
        return false;
    }
}

} // namespace

JournalLog::JournalLog(FileOperations& files, std::filesystem::path journalFolder)
    : m_files(files), m_folder(std::move(journalFolder)), m_log(m_folder / kJournalLogName)
{}

void JournalLog::start(const ChangeJournal& journal)
{
    m_files.createEmptyFile(m_log);
    // The manifest's atomic write flushes the folder, and with it the log's entry.
    writeManifest(journal, m_folder, m_files);
}

void JournalLog::resume()
{
    if (m_files.linkStatus(m_log)) {
        return;
    }
    m_files.createEmptyFile(m_log);
    m_files.syncDirectory(m_folder);
}

void JournalLog::addRecord(const ChangeRecord& record)
{
    json::JsonWriter out(json::Layout::compact);
    out.startObject();
    out.key("record");
    encode(out, record);
    out.endObject();
    append(out.take());
}

void JournalLog::setRecordState(const Uuid& recordID, std::string_view state)
{
    json::JsonWriter out(json::Layout::compact);
    out.startObject();
    out.member("id", recordID);
    out.member("state", state);
    out.endObject();
    append(out.take());
}

void JournalLog::setJournalState(std::string_view state)
{
    json::JsonWriter out(json::Layout::compact);
    out.startObject();
    out.member("state", state);
    out.endObject();
    append(out.take());
}

void JournalLog::append(const std::string& line)
{
    m_files.appendToFile(m_log, line + "\n");
    m_unflushed = true;
}

void JournalLog::flush()
{
    if (m_unflushed) {
        m_files.syncFile(m_log);
        m_unflushed = false;
    }
}

void JournalLog::fold(const ChangeJournal& journal)
{
    flush();
    writeManifest(journal, m_folder, m_files);
    // The manifest says it all now; a log left behind would only be applied again to no effect.
    try {
        m_files.removeFile(m_log);
        m_files.syncDirectory(m_folder);
    } catch (const std::exception& error) {
        qCWarning(organizerLog, "The folded journal log %s stays: %s", m_log.c_str(), error.what());
    }
}

void applyJournalLog(ChangeJournal& journal, const std::filesystem::path& journalFolder,
                     FileOperations& files)
{
    const auto log = journalFolder / kJournalLogName;
    std::string text;
    try {
        text = files.readWholeFile(log);
    } catch (const std::system_error& error) {
        if (error.code().value() == ENOENT) {
            return;
        }
        throw;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // A last line without its end was cut short.
        if (end == std::string::npos ||
            !applyLine(journal, std::string_view(text).substr(start, end - start))) {
            return;
        }
        start = end + 1;
    }
}

} // namespace ulv
