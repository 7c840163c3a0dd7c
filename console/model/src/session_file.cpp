/*
 * Converts model entries to and from a session file of fixed-size records followed by a count
 * trailer, and reads both the current record size and an older, shorter one. SessionFiles is
 * rooted at one folder holding the default session, its backup and a working notes file. A
 * session's notes live beside it and are copied into and out of the working notes file. Setting
 * defaultReadOnly_ blocks saving over the default session and any writing of the working notes.
 */
#include "model/session_file.h"

#include <cstdint>
#include <cstring>
#include <system_error>

#include "file_bytes.h"
#include "model/ui_struct.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace ks::model {

namespace {

// Field offsets of a session record.
constexpr std::size_t kName = 0;
constexpr std::size_t kModel = 128;
constexpr std::size_t kIpState = 148;
constexpr std::size_t kIpAddress = 152;
constexpr std::size_t kSubnetMask = 172;
constexpr std::size_t kGateway = 192;
constexpr std::size_t kMacAddress = 212;
constexpr std::size_t kSoftware = 232;
constexpr std::size_t kStatus = 296;
constexpr std::size_t kParent = 300;
constexpr std::size_t kIsFolder = 428;
constexpr std::size_t kDetection = 432;
constexpr std::size_t kWindowOpen = 436;
constexpr std::size_t kWatch = 440;
// kWatch and kSecurity lie past the end of an old record, so DecodeRecord reads them only for
// full-size records.
constexpr std::size_t kSecurity = 444;

// Old records carry a device's watch flag as 1000 added to its status.
constexpr int32_t kOldWatchBase = 1000;

constexpr std::string_view kEmptyNotes = "[Device Notes]\r\n";

// The largest session a save can produce, which is also the read limit in LoadSession.
constexpr std::size_t kMaxSessionBytes = kMaxEntries * kRecordSize + kTrailerSize;

// Little-endian whatever the host order is. Example: 258 is written as bytes 02 01 00 00, and -1
// as ff ff ff ff.
void PutInt(char* at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

int32_t GetInt(const char* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // The unsigned char cast keeps bytes of 0x80 and above from sign-extending into the upper
        // bits.
        v |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    }
    return static_cast<int32_t>(v);
}

template <std::size_t Width>
void PutText(char* at, const FieldText<Width>& text) {
    // The record starts zeroed, so the terminator and the rest of the field are zero.
    std::memcpy(at, text.c_str(), text.size());
}

template <std::size_t Width>
void GetText(const char* at, FieldText<Width>& text) {
    // strnlen stops at Width, so a field with no zero byte reads Width characters and never runs
    // into the next field.
    text = std::string_view(at, strnlen(at, Width));
}

// Expects r to point at a zero-filled record, which PutText relies on.
void EncodeRecord(const UIEntry& e, char* r) {
    PutText(r + kName, e.name);
    PutText(r + kModel, e.model);
    PutInt(r + kIpState, e.ipState);
    PutText(r + kIpAddress, e.ipAddress);
    PutText(r + kSubnetMask, e.subnetMask);
    PutText(r + kGateway, e.gateway);
    PutText(r + kMacAddress, e.macAddress);
    PutText(r + kSoftware, e.software);
    PutInt(r + kStatus, e.status);
    PutText(r + kParent, e.parent);
    PutInt(r + kIsFolder, e.isFolder);
    PutInt(r + kDetection, e.detection);
    PutInt(r + kWindowOpen, e.windowOpen);
    PutInt(r + kWatch, e.watch);
    PutInt(r + kSecurity, e.security);
}

UIEntry DecodeRecord(const char* r, std::size_t recordSize) {
    UIEntry e;
    GetText(r + kName, e.name);
    GetText(r + kModel, e.model);
    e.ipState = GetInt(r + kIpState);
    GetText(r + kIpAddress, e.ipAddress);
    GetText(r + kSubnetMask, e.subnetMask);
    GetText(r + kGateway, e.gateway);
    GetText(r + kMacAddress, e.macAddress);
    GetText(r + kSoftware, e.software);
    e.status = GetInt(r + kStatus);
    GetText(r + kParent, e.parent);
    e.isFolder = GetInt(r + kIsFolder);
    e.detection = GetInt(r + kDetection);
    // Every decoded record is marked in use.
    e.inUse = 1;
    // Only folders keep their window-open flag; devices load with it cleared.
    e.windowOpen = e.isFolder ? GetInt(r + kWindowOpen) : 0;
    if (recordSize == kRecordSize) {
        e.watch = GetInt(r + kWatch);
        e.security = static_cast<uint8_t>(GetInt(r + kSecurity));
    } else if (!e.isFolder) {
        // Example: an old status of 1003 loads as watched with status 3.
        if (e.status >= kOldWatchBase) {
            e.watch = 1;
            e.status %= kOldWatchBase;
        }
        // Old records have no security field, so a secured on-line status is taken to mean these
        // security bits.
        if (e.status == kStatusOnLineSecured || e.status == kStatusOnLineTcpSecured) {
            e.security = kSecurityTls | kSecurityPlainReset;
        }
    }
    return e;
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) {
        return true;
    }
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// Replaces `to` with the bytes of `from`, or with nothing when `from` cannot be read.
void CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::string bytes;
    if (!ReadWholeFile(from, SIZE_MAX, bytes)) {
        bytes.clear();
    }
    platform::WriteFileAtomically(to, bytes);
    platform::ForgetProfileCache();
}

}  // namespace

std::string EncodeSession(const std::vector<UIEntry>& entries) {
    // Zero-filled so every record and text field starts at zero, as EncodeRecord needs.
    std::string bytes(entries.size() * kRecordSize + kTrailerSize, '\0');
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EncodeRecord(entries[i], bytes.data() + i * kRecordSize);
    }
    // The trailer holds the record count as a little-endian int.
    PutInt(bytes.data() + entries.size() * kRecordSize, static_cast<int32_t>(entries.size()));
    return bytes;
}

bool DecodeSession(std::string_view bytes, std::vector<UIEntry>& entries) {
    entries.clear();
    if (bytes.size() < kTrailerSize) {
        return false;
    }
    const std::size_t body = bytes.size() - kTrailerSize;
    const int32_t count = GetInt(bytes.data() + body);
    // More records than the model has slots cannot come from a save: the file is corrupted.
    if (count < 0 || count > kMaxEntries) {
        return false;
    }
    std::size_t recordSize;
    // The layout is chosen from the exact body size. Example: a count of 2 needs a body of exactly
    // 2 * kRecordSize or 2 * kOldRecordSize. A count of 0 with an empty body matches the first
    // test and yields no entries.
    if (body == static_cast<std::size_t>(count) * kRecordSize) {
        recordSize = kRecordSize;
    } else if (body == static_cast<std::size_t>(count) * kOldRecordSize) {
        recordSize = kOldRecordSize;
    } else {
        return false;
    }
    entries.reserve(static_cast<std::size_t>(count));
    for (std::size_t at = 0; at + recordSize <= body; at += recordSize) {
        entries.push_back(DecodeRecord(bytes.data() + at, recordSize));
    }
    return true;
}

std::filesystem::path NotesPathOf(const std::filesystem::path& session) {
    // Only the file name is edited, so a ".kss" in a folder name cannot send the notes elsewhere, and a
    // session named without ".kss" never gets its notes written over itself.
    std::string name = session.filename().string();
    // Only the first ".kss" is replaced. Example: "a/s.kss" gives "a/s.ksn", "s.kss.bak" gives
    // "s.ksn.bak", and "s" gives "s.ksn".
    const std::size_t at = name.find(".kss");
    if (at == std::string::npos) {
        name += ".ksn";
    } else {
        name.replace(at, 4, ".ksn");
    }
    return session.parent_path() / name;
}

SessionFiles::SessionFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

SessionFiles::SessionFiles() : folder_(platform::DataFolder()) {}

std::filesystem::path SessionFiles::DefaultSession() const {
    return folder_ / kDefaultSessionName;
}
std::filesystem::path SessionFiles::BackupSession() const {
    return folder_ / kBackupSessionName;
}
std::filesystem::path SessionFiles::WorkingNotes() const {
    return folder_ / kWorkingNotesName;
}

bool SessionFiles::SaveSession(const CUIStruct& model, const std::filesystem::path& path,
                               bool saveBackupCopy) const {
    // With the default session read-only, a save to it is refused and returns false before
    // anything is encoded.
    if (defaultReadOnly_ && SamePath(path, DefaultSession())) {
        return false;
    }
    const std::string bytes = EncodeSession(model.LiveEntries());
    if (saveBackupCopy && SamePath(path, DefaultSession())) {
        // The previous default session becomes the backup; the default file itself is only ever replaced
        // whole.
        // Without a default session to back up, the backup may be the only copy left: it stays as it is.
        std::string previous;
        // The backup, and its notes, are written before the new default replaces the old one.
        if (ReadWholeFile(DefaultSession(), SIZE_MAX, previous)) {
            platform::WriteFileAtomically(BackupSession(), previous);
            CopyNotesOut(BackupSession());
        }
    }
    return platform::WriteFileAtomically(path, bytes);
}

bool SessionFiles::LoadSession(CUIStruct& model, const std::filesystem::path& path,
                               std::string* error) const {
    std::string bytes;
    std::vector<UIEntry> entries;
    // The read is capped at kMaxSessionBytes, and decoding must also succeed.
    if (!ReadWholeFile(path, kMaxSessionBytes, bytes) || !DecodeSession(bytes, entries)) {
        // On any failure the model is cleared rather than left half loaded.
        model.Clear();
        if (error) {
            *error = platform::FileReadError(path);
            // When FileReadError gives no text, a generic message naming the path is used.
            if (error->empty()) {
                *error = path.string() + ": not a session file, or corrupted";
            }
        }
        return false;
    }
    model.Replace(entries);
    return true;
}

void SessionFiles::CopyNotesIn(const std::filesystem::path& session) const {
    // CopyNotesIn is skipped when read-only; CopyNotesOut is not.
    if (defaultReadOnly_) {
        return;
    }
    CopyFileOver(NotesPathOf(session), WorkingNotes());
}

void SessionFiles::CopyNotesOut(const std::filesystem::path& session) const {
    CopyFileOver(WorkingNotes(), NotesPathOf(session));
}

void SessionFiles::ClearNotes() const {
    if (defaultReadOnly_) {
        return;
    }
    // The notes file is reset to the section header alone.
    platform::WriteFileAtomically(WorkingNotes(), kEmptyNotes);
    platform::ForgetProfileCache();
}

std::string SessionFiles::ReadNotes(std::string_view mac) const {
    // Room for 2047 characters of notes with every line break stored as two.
    return platform::ReadProfileString(WorkingNotes(), kNotesSection, mac, "", 4096);
}

bool SessionFiles::WriteNotes(std::string_view mac, std::string_view notes) const {
    if (defaultReadOnly_) {
        return false;
    }
    // Notes are stored under the device's MAC as the key in the working notes file.
    return platform::WriteProfileString(WorkingNotes(), kNotesSection, mac, notes);
}

}  // namespace ks::model
