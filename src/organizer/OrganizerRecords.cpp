/*
 * Turns import items, change records and change journals into JSON and back, and loads the stored
 * journals of a data directory. Paths are stored as percent-encoded file URLs, so names with bytes
 * that are not plain ASCII survive the round trip. Writing runs from writeManifest through
 * encodeJournal to the nested encoders; loadJournals goes the other way, then applies the log kept
 * beside each manifest before sorting. A malformed path or Base64 text inside a journal rejects
 * the whole journal, and loadJournals then leaves out only that one.
 */
#include "organizer/OrganizerRecords.h"
#include "organizer/Logging.h"

#include "organizer/JournalLog.h"
#include "platform/Hex.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace ulv {

using json::JsonWriter;
using json::ObjectReader;

namespace {

// Indexed by the numeric value of DropPrecision in both directions, so the order must match the
// enumerators: moving an entry would silently change what a stored text means.
constexpr std::array<std::string_view, 6> kPrecisionRaw = {"year", "month", "week", "day", "hour", "minute"};

// Decides which bytes fileUrlText writes unescaped. '%', '?' and '#' must stay out of the list:
// pathFromFileUrl reads the first as an escape and refuses the other two when bare. Bytes from
// 0x80 up fall to the default and are escaped.
bool isUrlPathCharacter(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

// Depends on fail() throwing, since the path is dereferenced right after it.
std::filesystem::path urlPath(const ObjectReader& reader, const char* key)
{
    auto path = pathFromFileUrl(reader.string(key));
    if (!path) {
        reader.fail(key, "no es una URL de archivo");
    }
    return *path;
}

} // namespace

const char* rawValue(DropPrecision precision)
{
    // data() is a valid C string here only because every view covers a whole literal, with its
    // terminating zero.
    return kPrecisionRaw[static_cast<std::size_t>(precision)].data();
}

// The match is exact and case-sensitive: "week" gives the precision at index 2, "Week" gives
// nothing.
std::optional<DropPrecision> dropPrecisionFromRaw(std::string_view text)
{
    for (std::size_t i = 0; i < kPrecisionRaw.size(); ++i) {
        if (kPrecisionRaw[i] == text) {
            return static_cast<DropPrecision>(i);
        }
    }
    return std::nullopt;
}

CalendarUnit calendarComponent(DropPrecision precision)
{
    switch (precision) {
    case DropPrecision::year:
        return CalendarUnit::year;
    case DropPrecision::month:
        return CalendarUnit::month;
    case DropPrecision::week:
        return CalendarUnit::weekOfYear;
    case DropPrecision::day:
        return CalendarUnit::day;
    case DropPrecision::hour:
        return CalendarUnit::hour;
    case DropPrecision::minute:
        return CalendarUnit::minute;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so the compiler
    // can warn when a new precision is not handled.
    return CalendarUnit::day;
}

std::int64_t ImportPlan::totalBytes() const
{
    // The typed zero makes the sum 64-bit; a plain 0 would accumulate in an int and truncate large
    // totals. An empty plan gives 0.
    return std::accumulate(items.begin(), items.end(), std::int64_t{0},
                           [](std::int64_t sum, const ImportItem& item) { return sum + item.sourceBytes; });
}

std::string fileUrlText(const std::filesystem::path& absolutePath)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string& raw = absolutePath.native();
    std::string text = "file://";
    text.reserve(text.size() + raw.size() + 16);
    for (const char ch : raw) {
        // Where char is signed, a byte such as 0xC3 would be negative, and the shift below would
        // index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (isUrlPathCharacter(c)) {
            text.push_back(ch);
        } else {
            text.push_back('%');
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 0x0F]);
        }
    }
    return text;
}

// Reverses fileUrlText and returns nothing for text it cannot accept, leaving the error message to
// the caller.
std::optional<std::filesystem::path> pathFromFileUrl(std::string_view text)
{
    constexpr std::string_view kScheme = "file://";
    if (text.substr(0, kScheme.size()) != kScheme) {
        return std::nullopt;
    }
    text.remove_prefix(kScheme.size());
    if (text.substr(0, 10) == "localhost/") {
        // Removes nine of the ten characters matched, so the slash stays as the start of the path:
        // "localhost/a" becomes "/a".
        text.remove_prefix(9);
    }
    // Any other host name is refused here, since the rest must begin with the path's slash.
    if (text.empty() || text.front() != '/') {
        return std::nullopt;
    }
    std::string path;
    path.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A bare '?' or '#' would start a query or fragment, so it is accepted only in escaped
        // form.
        if (c == '?' || c == '#' || c == '\0') {
            return std::nullopt;
        }
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        // An escape needs two more characters; text ending in "%4" is refused before it is read
        // past its end.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        // "%00" is refused like a bare zero byte, which no file path can contain.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        path.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own increment passes the '%'.
        i += 2;
    }
    return std::filesystem::path(path);
}

void encode(JsonWriter& out, const ImportItem& item)
{
    out.startObject();
    out.member("assigned", item.assigned);
    out.optionalMember("dateSource", item.dateSource);
    out.member("destination", fileUrlText(item.destination));
    out.member("id", item.id);
    out.optionalMember("originalDate", item.originalDate);
    out.member("originalHash", item.originalHash);
    out.member("source", fileUrlText(item.source));
    out.member("sourceBytes", item.sourceBytes);
    out.optionalMember("timezone", item.timezone);
    out.endObject();
}

void encode(JsonWriter& out, const ChangeRecord& record)
{
    out.startObject();
    out.member("afterHash", record.afterHash);
    out.member("assigned", record.assigned);
    out.member("backup", fileUrlText(record.backup));
    out.member("beforeHash", record.beforeHash);
    out.member("destination", fileUrlText(record.destination));
    out.member("id", record.id);
    out.optionalMember("oldCapture", record.oldCapture);
    out.member("source", fileUrlText(record.source));
    out.member("state", record.state);
    out.endObject();
}

void encode(JsonWriter& out, const ChangeJournal& journal)
{
    out.startObject();
    // An absent bookmark list is omitted while an empty one is written as [], and decoding keeps
    // that difference. An empty madeFolders is simply omitted.
    if (journal.accessBookmarks) {
        out.key("accessBookmarks");
        out.startArray();
        for (const auto& bookmark : *journal.accessBookmarks) {
            // Bookmarks are arbitrary bytes, which a JSON string cannot hold directly.
            out.string(base64Encode(bookmark));
        }
        out.endArray();
    }
    if (journal.catalogBackup) {
        out.member("catalogBackup", fileUrlText(*journal.catalogBackup));
    }
    out.member("created", journal.created);
    out.member("id", journal.id);
    if (!journal.madeFolders.empty()) {
        out.key("madeFolders");
        out.startArray();
        for (const auto& folder : journal.madeFolders) {
            out.string(fileUrlText(folder));
        }
        out.endArray();
    }
    out.key("records");
    out.startArray();
    for (const auto& record : journal.records) {
        encode(out, record);
    }
    out.endArray();
    out.member("state", journal.state);
    out.endObject();
}

ImportItem decodeImportItem(const json::Value& value)
{
    const ObjectReader reader(value, "ImportItem");
    ImportItem item;
    item.assigned = reader.date("assigned");
    item.dateSource = reader.optString("dateSource");
    item.destination = urlPath(reader, "destination");
    item.id = reader.uuid("id");
    item.originalDate = reader.optString("originalDate");
    item.originalHash = reader.string("originalHash");
    item.source = urlPath(reader, "source");
    item.sourceBytes = reader.integer("sourceBytes");
    item.timezone = reader.optString("timezone");
    return item;
}

ChangeRecord decodeChangeRecord(const json::Value& value)
{
    const ObjectReader reader(value, "ChangeRecord");
    ChangeRecord record;
    record.afterHash = reader.string("afterHash");
    record.assigned = reader.date("assigned");
    record.backup = urlPath(reader, "backup");
    record.beforeHash = reader.string("beforeHash");
    record.destination = urlPath(reader, "destination");
    record.id = reader.uuid("id");
    record.oldCapture = reader.optString("oldCapture");
    record.source = urlPath(reader, "source");
    record.state = reader.string("state");
    return record;
}

ChangeJournal decodeChangeJournal(const json::Value& value)
{
    const ObjectReader reader(value, "ChangeJournal");
    ChangeJournal journal;
    journal.id = reader.uuid("id");
    journal.created = reader.date("created");
    journal.state = reader.string("state");
    for (const auto& element : reader.array("records").GetArray()) {
        journal.records.push_back(decodeChangeRecord(element));
    }
    // urlPath has no optional form, so the key's presence is checked first.
    if (reader.find("catalogBackup") != nullptr) {
        journal.catalogBackup = urlPath(reader, "catalogBackup");
    }
    if (const json::Value* bookmarks = reader.optArray("accessBookmarks")) {
        std::vector<std::string> list;
        for (const auto& element : bookmarks->GetArray()) {
            auto bytes = base64Decode(json::asString(element, "accessBookmarks"));
            if (!bytes) {
                reader.fail("accessBookmarks", "no es Base64");
            }
            list.push_back(std::move(*bytes));
        }
        journal.accessBookmarks = std::move(list);
    }
    // A missing key leaves the list empty, matching the encoder.
    if (const json::Value* folders = reader.optArray("madeFolders")) {
        for (const auto& element : folders->GetArray()) {
            auto path = pathFromFileUrl(json::asString(element, "madeFolders"));
            if (!path) {
                reader.fail("madeFolders", "no es una URL de archivo");
            }
            journal.madeFolders.push_back(std::move(*path));
        }
    }
    return journal;
}

std::string encodeJournal(const ChangeJournal& journal)
{
    JsonWriter out(json::Layout::pretty);
    encode(out, journal);
    return out.take();
}

ChangeJournal decodeJournalText(std::string_view text)
{
    // Kept in a named local so that the parsed values outlive the decoding that reads them.
    const auto document = json::Document::parse(text);
    return decodeChangeJournal(document.root());
}

// Any other state, including an unknown text, answers false.
bool isPassedOverByRestore(const ChangeRecord& record)
{
    return record.state == record_state::staged || record.state == record_state::restored ||
           record.state == record_state::destinationKept;
}

std::filesystem::path journalFolder(const std::filesystem::path& dataDirectory, const Uuid& id)
{
    // The folder name is the id's text, which loadJournals compares with the id inside the
    // manifest.
    return dataDirectory / kChangesFolderName / id.toString();
}

void writeManifest(const ChangeJournal& journal, const std::filesystem::path& folder, FileOperations& files)
{
    files.writeFileAtomically(folder / kManifestName, encodeJournal(journal));
}

std::vector<ChangeJournal> loadJournals(const std::filesystem::path& dataDirectory, FileOperations& files)
{
    std::vector<ChangeJournal> journals;
    const auto changes = dataDirectory / kChangesFolderName;
    std::vector<DirectoryEntry> entries;
    // A folder that is missing or cannot be listed counts as an empty history, not as an error.
    try {
        entries = files.listDirectory(changes);
    } catch (const std::exception& error) {
        qCDebug(organizerLog, "No change history in %s: %s", changes.c_str(), error.what());
        return journals;
    }
    for (const auto& entry : entries) {
        try {
            auto journal = decodeJournalText(files.readWholeFile(changes / entry.name / kManifestName));
            // A folder whose name differs from its journal's id, such as a renamed copy, is passed
            // over without a warning.
            if (journal.id.toString() != entry.name) {
                continue;
            }
            // Runs before the journal is kept, so a log that throws drops the journal even if its
            // manifest was readable.
            applyJournalLog(journal, changes / entry.name, files);
            journals.push_back(std::move(journal));
        } catch (const std::exception& error) {
            qCWarning(organizerLog, "The journal %s is left out of the history: %s", entry.name.c_str(),
                      error.what());
            continue;
        }
    }
    // Newest first; journals with equal creation dates keep the order of the directory listing.
    std::stable_sort(journals.begin(), journals.end(),
                     [](const ChangeJournal& a, const ChangeJournal& b) { return a.created > b.created; });
    return journals;
}

} // namespace ulv
