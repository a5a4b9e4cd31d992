#pragma once

// The names under which Undula is known to LV2 hosts. Hosts recall sessions by the plug-in's URI, so it is
// written here once and never changes; everything else that names the plug-in is derived from it.

namespace quarnel::lv2 {

#define UNDULA_LV2_URI "https://quarnel.example/plugins/undula"

inline constexpr const char* kPluginUri = UNDULA_LV2_URI;
// The state property that carries the saved-state payload.
inline constexpr const char* kStateUri = UNDULA_LV2_URI "#state";
// The payload's type: the saved-state bytes ("QNS1", length, binary property list).
inline constexpr const char* kStateTypeUri = UNDULA_LV2_URI "#SavedState";

// The editor, an X11 UI in a binary of its own.
inline constexpr const char* kUiUri = UNDULA_LV2_URI "#ui";

inline constexpr const char* kPluginName = "Quarnel: Undula";
inline constexpr const char* kVendor = "Quarnel";
inline constexpr const char* kHomepage = "https://quarnel.example/undula";
// Names of the files inside the bundle.
inline constexpr const char* kBinaryName = "undula.so";
inline constexpr const char* kPluginTurtleName = "undula.ttl";
inline constexpr const char* kUiBinaryName = "undula_ui.so";
inline constexpr const char* kUiTurtleName = "undula_ui.ttl";
inline constexpr const char* kPresetsTurtleName = "presets.ttl";
// The factory presets' URIs: this prefix and the preset's name in lower case, words joined by '-'
// ("Sidechain 1/4" is ...#preset-sidechain-1-4). Hosts recall a chosen preset by it.
inline constexpr const char* kPresetUriPrefix = UNDULA_LV2_URI "#preset-";

} // namespace quarnel::lv2
