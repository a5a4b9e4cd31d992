#pragma once

// What the module tells hosts about itself. The factory and the generated moduleinfo.json are both made
// from these constants, so the two can never disagree.

#include <array>
#include <cstdint>

namespace quarnel::vst3::info {

// Hosts recall projects by this id: it was drawn at random once and must never change.
inline constexpr std::array<std::uint8_t, 16> kClassId{0xB4, 0xB1, 0xB5, 0x28, 0x87, 0x7A, 0x43, 0xF6,
                                                       0xD0, 0xDC, 0xE6, 0x29, 0xA2, 0xF0, 0xB7, 0xED};

inline constexpr const char* kBundleName = "Undula";
inline constexpr const char* kClassName = "Quarnel: Undula";
inline constexpr const char* kCategory = "Audio Module Class";
inline constexpr const char* kSubCategories = "Fx|Dynamics";
inline constexpr const char* kVendor = "Quarnel";
// Shown by hosts next to the vendor; change it here (and only here) for a vendor's own site.
inline constexpr const char* kVendorUrl = "https://quarnel.example/undula";
inline constexpr const char* kVendorEmail = "";
inline constexpr const char* kVersion = "27.0.0";
inline constexpr const char* kSdkVersion = "VST 3.8.1";

inline constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr std::int32_t kFactoryFlagUnicode = 16;
inline constexpr std::uint32_t kClassFlags = 0;

} // namespace quarnel::vst3::info
