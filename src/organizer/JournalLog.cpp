#include "organizer/JournalLog.h"
#include "organizer/Logging.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace ulv {

namespace {

// Lines are decoded many at a time, as the elements of one array: a document per line costs a fresh
// parse pool each, which costs more than the line itself.
constexpr std::size_t kLinesPerBatch = 4096;

// The records of a journal by id, so that each line finds its record without a search. The first of
// two records with one id is the one a line changes.
class RecordIndex
{
public:
    explicit RecordIndex(ChangeJournal& journal) : m_journal(journal)
    {
        m_positions.reserve(journal.records.size());
        for (std::size_t i = 0; i < journal.records.size(); ++i) {
            m_positions.emplace(journal.records[i].id, i);
        }
    }

    ChangeRecord* find(const Uuid& id)
    {
        const auto found = m_positions.find(id);
        return found == m_positions.end() ? nullptr : &m_journal.records[found->second];
    }

    void add(ChangeRecord record)
    {
        m_positions.emplace(record.id, m_journal.records.size());
        m_journal.records.push_back(std::move(record));
    }

private:
    ChangeJournal& m_journal;
    std::unordered_map<Uuid, std::size_t> m_positions;
};

// Applies one decoded line; false when it does not decode or names no known record (the log ends
// there).
bool applyLine(ChangeJournal& journal, RecordIndex& index, const json::Value& line)
{
    try {
        const json::ObjectReader reader(line, "manifest.log");
        if (reader.find("record") != nullptr) {
            ChangeRecord record = decodeChangeRecord(reader.object("record"));
            if (ChangeRecord* existing = index.find(record.id)) {
                *existing = std::move(record);
            } else {
                index.add(std::move(record));
            }
            return true;
        }
        if (const auto id = reader.optUuid("id")) {
            ChangeRecord* record = index.find(*id);
            if (record == nullptr) {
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

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when the line is one object or array that closes at its last character (spaces aside), so
// that joined into an array with commas it is exactly one element. Any other line is decoded alone.
bool closesAtItsEnd(std::string_view line)
{
    std::size_t first = 0;
    while (first < line.size() && isJsonSpace(line[first])) {
        ++first;
    }
    if (first == line.size() || (line[first] != '{' && line[first] != '[')) {
        return false;
    }
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = first; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(i) + 1, line.end(), isJsonSpace);
        }
    }
    return false;
}

// Decodes the lines as one array. Nothing when the array does not decode; the caller then decodes
// them one by one to find where the log ends.
std::optional<json::Document> parseTogether(const std::vector<std::string_view>& lines)
{
    std::string text = "[";
    for (const auto line : lines) {
        text.append(line);
        text += ',';
    }
    text.back() = ']';
    try {
        return json::Document::parse(text);
    } catch (const json::JsonDecodeError&) {
        return std::nullopt;
    }
}

bool applyAlone(ChangeJournal& journal, RecordIndex& index, std::string_view line)
{
    try {
        const auto document = json::Document::parse(line);
        return applyLine(journal, index, document.root());
    } catch (const json::JsonDecodeError& error) {
        qCWarning(organizerLog, "A journal log line is skipped: %s", error.what());
        return false;
    }
}

// Applies lines that each close at their end; false when the log ends among them.
bool applyBatch(ChangeJournal& journal, RecordIndex& index, const std::vector<std::string_view>& lines)
{
    if (lines.empty()) {
        return true;
    }
    if (const auto document = parseTogether(lines)) {
        for (const auto& line : document->root().GetArray()) {
            if (!applyLine(journal, index, line)) {
                return false;
            }
        }
        return true;
    }
    return std::all_of(lines.begin(), lines.end(),
                       [&](std::string_view line) { return applyAlone(journal, index, line); });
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
    RecordIndex index(journal);
    std::vector<std::string_view> batch;
    std::size_t start = 0;
    // A last line without its end was cut short.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const auto line = std::string_view(text).substr(start, end - start);
        const bool joins = closesAtItsEnd(line);
        if (joins) {
            batch.push_back(line);
            if (batch.size() < kLinesPerBatch) {
                continue;
            }
        }
        if (!applyBatch(journal, index, batch)) {
            return;
        }
        batch.clear();
        if (!joins && !applyAlone(journal, index, line)) {
            return;
        }
    }
    applyBatch(journal, index, batch);
}

} // namespace ulv
