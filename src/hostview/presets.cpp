#include "hostview/presets.h"

#include "desktop/state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unistd.h>

namespace quarnel::hostview::presets {
namespace {

namespace fs = std::filesystem;
namespace plist = platform::plist;

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home)) return home;
    // No usable HOME (some hosts start plug-in scanners with a scrubbed environment): the password entry.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        isAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The order without a collator: ASCII letters without case, digit runs by their value, every other byte
// as it is. Used only when ICU cannot open a collator.
int naturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            std::size_t si = i;
            std::size_t sj = j;
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char x = foldCase(a[i]);
        const char y = foldCase(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// The user's locale with numbers compared by value, letters without case (accents still count). The
// POSIX locale's tailoring orders letters by code point, capitals first, which no file browser does, so
// it gives way to the root collation.
// ICU's shared cache (in its common library) keeps the collation data it loaded, with code of its i18n
// library. A host unloads the plug-in and with it the last reference to ICU's libraries; if the host itself
// uses ICU, its common library stays and later calls into the unmapped i18n code (cache eviction, cleanup):
// a crash in the host. So both libraries stay loaded once a collator was opened.
void keepIcuLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        const void* const symbols[] = {reinterpret_cast<const void*>(&ucol_open),
                                       reinterpret_cast<const void*>(&uloc_getDefault)};
        for (const void* symbol : symbols) {
            Dl_info info{};
            if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr)
                dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
    });
}

Collator openCollator() {
    keepIcuLoaded();
    UErrorCode status = U_ZERO_ERROR;
    const char* locale = uloc_getDefault();
    if (locale == nullptr || std::strstr(locale, "POSIX") != nullptr) locale = "";
    Collator collator(ucol_open(locale, &status));
    if (U_FAILURE(status) || collator == nullptr) return nullptr;
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    if (U_FAILURE(status)) return nullptr;
    return collator;
}

// A total order: the file-browser comparison, then case, then the bytes, so names that compare the same
// without case still sort the same way every time.
int compareWith(UCollator* collator, std::string_view a, std::string_view b) {
    if (collator != nullptr && a.size() < INT32_MAX && b.size() < INT32_MAX) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()),
                                                    b.data(), static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    } else {
        const int r = naturalCompare(a, b);
        if (r != 0) return r;
    }
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

bool isSpace(unsigned char c) {
    // White space and line breaks, including the Unicode ones a paste may bring (NBSP, LS, PS, NEL...)
    // handled below by their UTF-8 forms.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of a Unicode white-space or line-break character at the start (or end) of the text, 0 if none.
std::size_t spaceAtStart(std::string_view s) {
    if (s.empty()) return 0;
    if (isSpace(static_cast<unsigned char>(s[0]))) return 1;
    static constexpr std::string_view kWide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (const std::string_view w : kWide) {
        if (s.substr(0, w.size()) == w) return w.size();
    }
    return 0;
}

std::size_t spaceAtEnd(std::string_view s) {
    if (s.empty()) return 0;
    if (isSpace(static_cast<unsigned char>(s.back()))) return 1;
    for (const std::size_t n : {2u, 3u}) {
        if (s.size() >= n && spaceAtStart(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Writes all bytes to a new file in the folder and renames it over the target; the old file stays whole
// until the rename. Returns 0 or the error number.
int writeReplacing(const std::string& folder, const std::string& target, const std::string& bytes) {
    std::string temporary = folder + "/.qnpreset-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return errno != 0 ? errno : EIO;
    int error = 0;
    // mkstemp's 0600 would hide the preset from the user's other accounts' tools; follow the umask instead.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) error = errno;
    std::size_t done = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

} // namespace

std::string presetFolderFor(const char* xdgDataHome, const char* home, const char* effectFolder) {
    const std::string_view folder = effectFolder != nullptr ? effectFolder : "";
    if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string_view::npos)
        return {};
    fs::path base;
    if (isAbsolute(xdgDataHome)) {
        base = xdgDataHome;
    } else if (isAbsolute(home)) {
        base = fs::path(home) / ".local" / "share";
    } else {
        return {};
    }
    fs::path path =
        (base / "Audio" / "Presets" / "Quarnel" / fs::path(std::string(folder))).lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string userPresetFolder(const desktop::Effect& effect) {
    const std::string home = homeFolder();
    return presetFolderFor(std::getenv("XDG_DATA_HOME"), home.empty() ? nullptr : home.c_str(),
                           effect.presetFolder());
}

int compareNames(std::string_view a, std::string_view b) {
    const Collator collator = openCollator();
    return compareWith(collator.get(), a, b);
}

void sortNames(std::vector<std::string>& names) {
    const Collator collator = openCollator();
    std::sort(names.begin(), names.end(), [&collator](const std::string& a, const std::string& b) {
        return compareWith(collator.get(), a, b) < 0;
    });
}

std::vector<UserPresetEntry> userPresetFiles(const std::string& folder) {
    std::vector<UserPresetEntry> files;
    if (folder.empty()) return files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != std::string(".") + kExtension) continue;
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || fileError) continue;
        const std::uintmax_t size = it->file_size(fileError);
        if (fileError || size > kMaxFileBytes) continue;
        std::string name = path.stem().string();
        if (name.empty()) continue;
        files.push_back({path.string(), std::move(name)});
    }
    const Collator collator = openCollator();
    std::sort(files.begin(), files.end(), [&collator](const UserPresetEntry& a, const UserPresetEntry& b) {
        return compareWith(collator.get(), a.name, b.name) < 0;
    });
    return files;
}

std::optional<std::string> presetName(std::string_view typed) {
    while (const std::size_t n = spaceAtStart(typed))
        typed.remove_prefix(n);
    while (const std::size_t n = spaceAtEnd(typed))
        typed.remove_suffix(n);
    if (typed.empty()) return std::nullopt;
    std::string name(typed);
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

std::optional<plist::Dictionary> readPresetFile(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::vector<std::uint8_t> bytes;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<std::uintmax_t>(info.st_size) <= kMaxFileBytes;
    if (ok) {
        // One byte more than the limit, so a file that grew since fstat is still caught.
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
            if (done > kMaxFileBytes) break;
        }
        bytes.resize(done);
        ok = done <= kMaxFileBytes;
    }
    ::close(fd);
    if (!ok || bytes.empty()) return std::nullopt;
    std::optional<plist::Value> root = plist::parse(bytes);
    if (!root || root->dictionary() == nullptr) return std::nullopt;
    return std::move(*root->dictionary());
}

plist::Dictionary presetDictionary(const desktop::Effect& effect, const std::string& name) {
    plist::Dictionary dictionary;
    desktop::state::write(effect, &dictionary);
    dictionary.setString(kNameKey, name);
    return dictionary;
}

bool applyUserPresetAt(PresetHost& host, const std::string& file, std::int32_t number) {
    if (!host.hostAlive()) return false;
    const std::optional<plist::Dictionary> dictionary = readPresetFile(file);
    if (!dictionary) return false;
    desktop::Effect& effect = host.effect();
    const desktop::state::Saved saved = desktop::state::read(effect, &*dictionary);
    desktop::ParamValues values;
    for (const auto& [id, value] : saved.values) {
        const desktop::ParamSpec* spec = effect.param(id);
        if (spec != nullptr && spec->saved && !spec->view) values.emplace_back(id, value);
    }
    host.applyUserPreset(values, desktop::PresetInfo{number, fs::path(file).stem().string()});
    effect.readExtraState(&*dictionary, true);
    host.readValues();
    return true;
}

SaveResult saveUserPreset(PresetHost& host, const std::string& folder, std::string_view typed) {
    SaveResult result;
    if (!host.hostAlive()) return result;
    const std::optional<std::string> name = presetName(typed);
    if (!name) return result;
    result.status = SaveResult::Status::failed;
    if (folder.empty()) {
        result.error = "There is no folder for user presets.";
        return result;
    }
    if (name->find('\0') != std::string::npos) {
        // The file system cannot hold it; cutting the name there would write another preset's file.
        result.error = errorText(EINVAL);
        return result;
    }
    std::error_code ec;
    fs::create_directories(folder, ec); // a failure shows when the file is written

    const std::string target = folder + "/" + *name + "." + kExtension;
    std::vector<std::string> names;
    for (const UserPresetEntry& entry : userPresetFiles(folder))
        names.push_back(entry.name);
    if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
    sortNames(names);
    const auto index = std::find(names.begin(), names.end(), *name) - names.begin();

    desktop::Effect& effect = host.effect();
    const desktop::PresetInfo previous = effect.currentPreset();
    effect.setCurrentPreset(desktop::PresetInfo{-1 - static_cast<std::int32_t>(index), *name});
    const std::string xml = plist::toXml(plist::Value(presetDictionary(effect, *name)));
    const int error = xml.empty() ? EINVAL : writeReplacing(folder, target, xml);
    if (error != 0) {
        effect.setCurrentPreset(previous);
        result.error = errorText(error);
        return result;
    }
    result.status = SaveResult::Status::saved;
    result.file = target;
    host.setNeedsFrame();
    return result;
}

DeleteResult deleteUserPreset(PresetHost& host, const std::string& file) {
    DeleteResult result;
    if (!host.hostAlive()) return result;
    if (::unlink(file.c_str()) == 0) {
        result.deleted = true;
    } else {
        result.error = errorText(errno);
    }
    host.setNeedsFrame();
    return result;
}

std::string deleteQuestion(const std::string& name) {
    return "Delete \u00AB" + name + "\u00BB?";
}

} // namespace quarnel::hostview::presets
