#pragma once

// The journal of a running organisation or restore on disk. Rewriting manifest.json at every state
// change costs the square of the number of files, so between a whole manifest written when the
// operation starts and one written when it ends, each change is appended as one line of compact JSON
// to "manifest.log" in the journal folder:
//   {"record":{...}}                    a record added (or, for a known id, replaced)
//   {"id":"<record id>","state":"..."}  a record's new state
//   {"state":"..."}                     the journal's new state
// Lines are flushed where the rule of the engine needs them: before anything of the user's files is
// changed or removed, the state that lets the restore undo it is durable. States that only record
// progress ride on the next flush; after a power cut the journal may lag behind the files, which the
// restore handles (it examines every file it might have to undo).
//
// Reading (loadJournals) applies the lines to the manifest in order; a line that does not decode
// ends the log there, as a write cut short by a crash does. Applying the whole log again to a
// manifest it was folded into gives the same journal, so a log that survives its fold is harmless.
//
// Threads: the organisation or restore worker; one writer per journal folder.

#include "organizer/OrganizerRecords.h"
#include "platform/FileOperations.h"

#include <filesystem>
#include <string_view>

namespace ulv {

inline constexpr std::string_view kJournalLogName = "manifest.log";

class JournalLog
{
public:
    JournalLog(FileOperations& files, std::filesystem::path journalFolder);

    // A new journal: an empty log and the whole manifest, both durable.
    void start(const ChangeJournal& journal);
    // An existing journal: its log is made (durably) when there is none.
    void resume();

    void addRecord(const ChangeRecord& record);
    void setRecordState(const Uuid& recordID, std::string_view state);
    void setJournalState(std::string_view state);
    // Makes every line appended so far durable.
    void flush();
    // Flushes, writes the whole journal as manifest.json and removes the log. The journal must be the
    // one the log ends at.
    void fold(const ChangeJournal& journal);

private:
    void append(const std::string& line);

    FileOperations& m_files;
    std::filesystem::path m_folder;
    std::filesystem::path m_log;
    bool m_unflushed = false;
};

// Applies the log of a journal folder to the journal read from its manifest. No log: nothing to
// apply. Throws the file error when the log is there but cannot be read.
void applyJournalLog(ChangeJournal& journal, const std::filesystem::path& journalFolder,
                     FileOperations& files);

} // namespace ulv
