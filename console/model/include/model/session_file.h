// Session files (".kss") and the notes files beside them (".ksn").
//
// A session file holds one 456-byte record per live entry in slot order, then an int32 record count (all
// little-endian). Older files use 440-byte records without watch and security; the record size found from the
// file size is the only format mark.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/ui_entry.h"

namespace ks::model {

class CUIStruct;

inline constexpr std::size_t kRecordSize = 456;
inline constexpr std::size_t kOldRecordSize = 440;
inline constexpr std::size_t kTrailerSize = 4;
inline constexpr std::string_view kDefaultSessionName = "KSPDefSes.kss";
inline constexpr std::string_view kBackupSessionName = "KSPDefSes_Backup.kss";
inline constexpr std::string_view kWorkingNotesName = "KSPDefSes.ksn";
inline constexpr std::string_view kNotesSection = "Device Notes";

// The file bytes of these entries (texts zero-padded, reserved bytes zero).
std::string EncodeSession(const std::vector<UIEntry>& entries);
// The entries of a session file's bytes; false when the size and the stored count disagree or the count is
// above the model's 250 slots.
bool DecodeSession(std::string_view bytes, std::vector<UIEntry>& entries);

// The session path with its first ".kss" replaced by ".ksn".
std::filesystem::path NotesPathOf(const std::filesystem::path& session);

// The default session, its backup and the working notes file, all in one folder (the data folder).
class SessionFiles {
  public:
    explicit SessionFiles(std::filesystem::path folder);
    SessionFiles();  // the data folder

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path DefaultSession() const;
    std::filesystem::path BackupSession() const;
    std::filesystem::path WorkingNotes() const;

    // Saves every live entry. Saving the default session with `saveBackupCopy` first makes the previous
    // default session (and the working notes) the backup. The new file replaces the old one only once it is
    // complete, so a failed or interrupted save leaves the previous session loadable.
    bool SaveSession(const CUIStruct& model, const std::filesystem::path& path, bool saveBackupCopy) const;
    // Clears the model and fills it from the file; false (model empty) when the file cannot be read or is
    // corrupted, with `error` (when given) saying which, with the path.
    bool LoadSession(CUIStruct& model, const std::filesystem::path& path, std::string* error = nullptr) const;

    // Working notes <- the session's notes / -> the session's notes. A missing source leaves an empty
    // destination, as the design's copy did.
    void CopyNotesIn(const std::filesystem::path& session) const;
    void CopyNotesOut(const std::filesystem::path& session) const;
    // The working notes file becomes "[Device Notes]" and a line end.
    void ClearNotes() const;

    // A device's notes in the working notes file, keyed by its MAC text ("$<" stands for a line break).
    std::string ReadNotes(std::string_view mac) const;
    bool WriteNotes(std::string_view mac, std::string_view notes) const;

    // A program that does not own the default session (another one does) keeps it read-only: saving it and
    // writing the working notes are refused (false, nothing written); Save Session As still works.
    void SetDefaultSessionReadOnly(bool readOnly) { defaultReadOnly_ = readOnly; }
    bool DefaultSessionReadOnly() const { return defaultReadOnly_; }

  private:
    std::filesystem::path folder_;
    bool defaultReadOnly_ = false;
};

}  // namespace ks::model
