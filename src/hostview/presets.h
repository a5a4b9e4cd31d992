#pragma once

// The user's own presets: property-list files in the user's audio-preset folder
// ($XDG_DATA_HOME/Audio/Presets/Quarnel/<effect's folder>), shared by every host on the machine. A preset
// file holds the effect's state dictionary (without bypass) plus its name; it is written to a temporary
// file beside the target and renamed over it, so a crash never leaves half a preset. Files are listed in
// the order of a file browser: case-insensitive, numbers inside names by value.
//
// Reading is written for hostile files: anything that is not a readable property-list dictionary of at
// most the saved-state limit is refused before the effect or the host is touched.

#include "desktop/effect.h"
#include "hostview/menu_model.h"
#include "platform/plist/plist.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::hostview::presets {

inline constexpr const char* kExtension = "qnpreset";
// The largest preset file read: the limit of a saved state in a host's project.
inline constexpr std::size_t kMaxFileBytes = 8u * 1024u * 1024u;
inline constexpr const char* kNameKey = "name";

inline constexpr const char* kSaveFailedMessage = "The preset could not be saved.";
inline constexpr const char* kDeleteFailedMessage = "The preset could not be deleted.";

// What applying and saving need from the view and its host. Implemented by the view's adapter.
class PresetHost {
public:
    virtual ~PresetHost() = default;
    // [main thread] The host is set and alive and a panel exists; nothing happens otherwise.
    virtual bool hostAlive() const = 0;
    // [main thread] The effect the editor shows (only used while hostAlive()).
    virtual desktop::Effect& effect() = 0;
    // [main thread] Each value to the host as a complete edit gesture, then `info` becomes the current
    // preset.
    virtual void applyUserPreset(const desktop::ParamValues& values, const desktop::PresetInfo& info) = 0;
    // [main thread] Refreshes the view's value mirror.
    virtual void readValues() = 0;
    // [main thread] Something visible changed.
    virtual void setNeedsFrame() = 0;
};

// [any thread] The folder for an effect's presets from the given environment: $XDG_DATA_HOME when it is
// set and absolute, else $HOME/.local/share; then "Audio/Presets/Quarnel/<effectFolder>". Empty when
// neither gives an absolute path or the effect's folder is empty or not a single plain name.
std::string presetFolderFor(const char* xdgDataHome, const char* home, const char* effectFolder);
// [main thread] The same from this process's environment.
std::string userPresetFolder(const desktop::Effect& effect);

// [any thread] File-browser order: <0 when a sorts before b, 0 when they are the same text.
int compareNames(std::string_view a, std::string_view b);
// [any thread]
void sortNames(std::vector<std::string>& names);

// [any thread] The preset files of a folder (regular files of at most kMaxFileBytes whose extension is
// exactly "qnpreset"), sorted by name; a missing or unreadable folder gives none.
std::vector<UserPresetEntry> userPresetFiles(const std::string& folder);

// [any thread] The typed name made into a preset name: trimmed of white space and line breaks at both
// ends, every "/" made "-"; nothing when that leaves nothing.
std::optional<std::string> presetName(std::string_view typed);

// [any thread] The file's property-list dictionary (XML or binary), or nothing for a missing, unreadable,
// oversize or damaged file or any other kind of property list.
std::optional<platform::plist::Dictionary> readPresetFile(const std::string& file);

// [main thread] The dictionary a preset of the effect's current state is saved as.
platform::plist::Dictionary presetDictionary(const desktop::Effect& effect, const std::string& name);

// [main thread] Applies a user preset file as preset `number`: its saved parameters (not view options)
// through the host, its name as the current preset, the effect's extra state (the custom curve), then the
// view's values. False, with nothing changed, when the host is not alive or the file cannot be read.
bool applyUserPresetAt(PresetHost& host, const std::string& file, std::int32_t number);

struct SaveResult {
    enum class Status : std::uint8_t { saved, nothingToSave, failed };
    Status status = Status::nothingToSave;
    std::string file;  // the file written
    std::string error; // why it failed, for the alert's details
};

// [main thread] Saves the current state as a user preset named `typed` (the name rules applied) in
// `folder`, creating the folder with its parents. The preset becomes the current one; a failed save
// leaves the current preset as it was. Nothing happens for an empty name or while the host is not alive.
SaveResult saveUserPreset(PresetHost& host, const std::string& folder, std::string_view typed);

struct DeleteResult {
    bool deleted = false;
    std::string error;
};

// [main thread] Removes a user preset file (the current preset is not changed), then asks for a frame.
DeleteResult deleteUserPreset(PresetHost& host, const std::string& file);

// [any thread] The text of the delete confirmation for a preset name.
std::string deleteQuestion(const std::string& name);
inline constexpr const char* kDeleteInformative =
    "The preset is removed from every app that uses this plugin.";

} // namespace quarnel::hostview::presets
