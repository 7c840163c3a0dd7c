#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/files.h"
#include "profile_atomic.h"
#include "profile_parse.h"

namespace ks::platform {

namespace {

// What tells a file from its earlier self without reading it. A rewrite within one tick of the file system's
// clock that keeps the size goes unseen; ForgetProfileCache exists for that.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct CachedFile {
    FileIdentity identity;
    ProfileDocument doc;
    uint64_t lastUse = 0;
};

// A handful of files are in use at once (settings, the event log, notes, a configuration file); beyond this
// the least recently used parse is dropped.
constexpr std::size_t kCachedFilesMax = 16;

struct Cache {
    std::mutex mutex;
    std::map<std::string, CachedFile> files;
    uint64_t clock = 0;
};

Cache& TheCache() {
    // Never destroyed, so profile calls from other static destructors stay valid.
    static Cache* cache = new Cache;
    return *cache;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::optional<std::string> ReadAll(int fd, off_t sizeHint) {
    std::string text;
    text.resize(sizeHint > 0 ? static_cast<std::size_t>(sizeHint) : 0);
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            text.resize(text.size() + 4096);
        }
        ssize_t n = pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    text.resize(have);
    return text;
}

bool WriteAt(int fd, std::string_view bytes, std::size_t offset) {
    while (!bytes.empty()) {
        ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

void Touch(Cache& cache, CachedFile& entry) {
    entry.lastUse = ++cache.clock;
}

void EvictBeyondLimit(Cache& cache) {
    while (cache.files.size() > kCachedFilesMax) {
        auto oldest = cache.files.begin();
        for (auto it = cache.files.begin(); it != cache.files.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse) {
                oldest = it;
            }
        }
        cache.files.erase(oldest);
    }
}

// The parse of the file open on `fd`, from the cache when the file is the one cached. Caller holds the lock.
CachedFile* Load(Cache& cache, const std::string& key, int fd, const FileIdentity& identity) {
    auto it = cache.files.find(key);
    if (it != cache.files.end() && it->second.identity == identity) {
        Touch(cache, it->second);
        return &it->second;
    }
    std::optional<std::string> text = ReadAll(fd, identity.size);
    if (!text) {
        cache.files.erase(key);
        return nullptr;
    }
    CachedFile& entry = cache.files[key];
    entry.identity = identity;
    entry.doc = ParseProfile(std::move(*text));
    Touch(cache, entry);
    EvictBeyondLimit(cache);
    return &entry;
}

// The file's parse for reading; nullptr when it is missing or unreadable. Caller holds the lock.
const ProfileDocument* ForRead(Cache& cache, const std::filesystem::path& file) {
    const std::string key = file.string();
    struct stat st;
    if (stat(key.c_str(), &st) != 0) {
        cache.files.erase(key);
        return nullptr;
    }
    auto it = cache.files.find(key);
    if (it != cache.files.end() && it->second.identity == IdentityOf(st)) {
        Touch(cache, it->second);
        return &it->second.doc;
    }
    Fd fd(open(key.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        cache.files.erase(key);
        return nullptr;
    }
    CachedFile* entry = Load(cache, key, fd.get(), IdentityOf(st));
    return entry ? &entry->doc : nullptr;
}

bool Fail(std::string* error, std::string what) {
    if (error) {
        *error = std::move(what);
    }
    return false;
}

enum class WriteMode { InPlaceWhenCheap, AlwaysReplace };

// Applies the edit that `plan` makes for the file's current content. A plan of nullopt refuses (false); an
// empty edit changes nothing (true, and a missing file stays missing).
template <typename Plan>
bool ChangeProfile(const std::filesystem::path& file, WriteMode mode, Plan plan,
                   std::string* error = nullptr) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    const std::string key = file.string();
    Fd fd(open(key.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0 && errno != ENOENT) {
        return Fail(error, "cannot open " + key + ": " + std::strerror(errno));
    }
    CachedFile* entry = nullptr;
    if (fd.get() >= 0) {
        struct stat st;
        if (fstat(fd.get(), &st) != 0 || !(entry = Load(cache, key, fd.get(), IdentityOf(st)))) {
            return Fail(error, "cannot read " + key);
        }
    } else {
        cache.files.erase(key);
    }
    const ProfileDocument missing;
    const ProfileDocument& doc = entry ? entry->doc : missing;
    std::optional<ProfileEdit> edit = plan(doc);
    if (!edit) {
        return Fail(error, "a name is empty or holds a line break, or the value holds a line break");
    }
    if (edit->remove == 0 && edit->insert.empty()) {
        return true;
    }

    if (entry && mode == WriteMode::InPlaceWhenCheap &&
        (edit->sameLengthValue || IsProfileAppend(doc, *edit))) {
        struct stat st;
        if (!WriteAt(fd.get(), edit->insert, edit->offset) || fstat(fd.get(), &st) != 0) {
            cache.files.erase(key);
            return Fail(error, "cannot write " + key + ": " + std::strerror(errno));
        }
        ApplyProfileEdit(entry->doc, *edit);
        entry->identity = IdentityOf(st);
        return true;
    }

    // Anything else moves bytes: the file is replaced whole, so a crash leaves the old content or the new,
    // never a file cut in the middle. A link is followed so that it stays a link.
    std::filesystem::path target = file;
    if (fd.get() >= 0) {
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::canonical(file, ec);
        if (!ec) {
            target = resolved;
        }
    }
    std::string text = doc.text;
    text.replace(edit->offset, edit->remove, edit->insert);
    if (!WriteFileAtomically(target, text, error)) {
        return false;
    }
    struct stat st;
    if (stat(key.c_str(), &st) != 0) {
        cache.files.erase(key);
        return true;
    }
    CachedFile& written = cache.files[key];
    written.identity = IdentityOf(st);
    written.doc = ParseProfile(std::move(text));
    Touch(cache, written);
    EvictBeyondLimit(cache);
    return true;
}

// The Windows integer read: blanks, a sign, decimal digits; wraps around like the 32-bit original.
int ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return static_cast<int>(negative ? 0u - value : value);
}

// The reads on a parse, or on no file at all (nullptr), shared by files and texts in memory.
std::string StringOf(const ProfileDocument* doc, std::string_view section, std::string_view key,
                     std::string_view defaultValue, std::size_t capacity) {
    if (capacity == 0) {
        return {};
    }
    const ProfileLine* line = doc ? FindProfileKey(*doc, section, key) : nullptr;
    return line ? std::string(ProfileValue(*doc, *line).substr(0, capacity - 1))
                : std::string(defaultValue.substr(0, capacity - 1));
}

// The value text of a key, or nullopt when there is no such key.
std::optional<std::string> ValueOf(const ProfileDocument* doc, std::string_view section,
                                   std::string_view key) {
    const ProfileLine* line = doc ? FindProfileKey(*doc, section, key) : nullptr;
    if (!line) {
        return std::nullopt;
    }
    return std::string(ProfileValue(*doc, *line));
}

int IntOf(const std::optional<std::string>& text, int defaultValue) {
    // As on Windows, a key with an empty value reads as the default too.
    return !text || text->empty() ? defaultValue : ParseProfileInt(*text);
}

std::vector<std::string> SectionOf(const ProfileDocument* doc, std::string_view section) {
    return doc ? ProfileSectionLines(*doc, section) : std::vector<std::string>{};
}

bool HasKeyIn(const ProfileDocument* doc, std::string_view section, std::string_view key) {
    return doc && FindProfileKey(*doc, section, key) != nullptr;
}

}  // namespace

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue, std::size_t capacity) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    return StringOf(ForRead(cache, file), section, key, defaultValue, capacity);
}

int ReadProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                   int defaultValue) {
    std::optional<std::string> text;
    {
        Cache& cache = TheCache();
        std::lock_guard lock(cache.mutex);
        text = ValueOf(ForRead(cache, file), section, key);
    }
    return IntOf(text, defaultValue);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    return ChangeProfile(file, WriteMode::InPlaceWhenCheap, [&](const ProfileDocument& doc) {
        return PlanProfileWrite(doc, section, key, value);
    });
}

bool WriteProfileStringAtomically(const std::filesystem::path& file, std::string_view section,
                                  std::string_view key, std::string_view value, std::string* error) {
    return ChangeProfile(
        file, WriteMode::AlwaysReplace,
        [&](const ProfileDocument& doc) { return PlanProfileWrite(doc, section, key, value); }, error);
}

bool DeleteProfileKey(const std::filesystem::path& file, std::string_view section, std::string_view key) {
    return ChangeProfile(file, WriteMode::InPlaceWhenCheap, [&](const ProfileDocument& doc) {
        return std::optional<ProfileEdit>(PlanProfileDelete(doc, section, key).value_or(ProfileEdit{}));
    });
}

std::vector<std::string> ReadProfileSection(const std::filesystem::path& file, std::string_view section) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    return SectionOf(ForRead(cache, file), section);
}

bool ProfileHasKey(const std::filesystem::path& file, std::string_view section, std::string_view key) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    return HasKeyIn(ForRead(cache, file), section, key);
}

ProfileText::ProfileText(std::string text)
    : doc_(std::make_shared<const ProfileDocument>(ParseProfile(std::move(text)))) {}
ProfileText::~ProfileText() = default;
ProfileText::ProfileText(const ProfileText&) = default;
ProfileText& ProfileText::operator=(const ProfileText&) = default;

std::string ProfileText::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::size_t capacity) const {
    return StringOf(doc_.get(), section, key, defaultValue, capacity);
}

int ProfileText::ReadInt(std::string_view section, std::string_view key, int defaultValue) const {
    return IntOf(ValueOf(doc_.get(), section, key), defaultValue);
}

std::vector<std::string> ProfileText::ReadSection(std::string_view section) const {
    return SectionOf(doc_.get(), section);
}

bool ProfileText::HasKey(std::string_view section, std::string_view key) const {
    return HasKeyIn(doc_.get(), section, key);
}

void ForgetProfileCache() {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.files.clear();
}

void ForgetProfileFile(const std::filesystem::path& file) {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.files.erase(file.string());
}

}  // namespace ks::platform
