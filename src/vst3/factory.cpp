/*
 * Fills the factory and class records from constants and ties the class record to
 * QNVST3Effect::createInstance, the function registered for making instances.
 */
#include "vst3/factory.h"

#include "vst3/component.h"
#include "vst3/plugin_info.h"

#include <cstring>

namespace quarnel::plugins {

using namespace vst3;

namespace {

// Copies a constant into a fixed field, cut to fit and always terminated.
template <std::size_t N>
void copyText(char (&to)[N], const char* from) {
    // strncpy adds no terminator when the source has N - 1 characters or more: with N = 4,
    // "abcdef" leaves "abc" and the next line ends it.
    std::strncpy(to, from, N - 1);
    to[N - 1] = '\0';
}

} // namespace

CPluginFactory* makeFactory() {
    try {
        PFactoryInfo factoryInfo{};
        copyText(factoryInfo.vendor, info::kVendor);
        copyText(factoryInfo.url, info::kVendorUrl);
        copyText(factoryInfo.email, info::kVendorEmail);
        factoryInfo.flags = info::kFactoryFlagUnicode;

        PClassInfo2 classInfo{};
        // The id is raw bytes that may include zeros, so it is copied by the field's size, not as
        // text.
        std::memcpy(classInfo.cid, info::kClassId.data(), sizeof classInfo.cid);
        classInfo.cardinality = info::kManyInstances;
        copyText(classInfo.category, info::kCategory);
        copyText(classInfo.name, info::kClassName);
        classInfo.classFlags = info::kClassFlags;
        copyText(classInfo.subCategories, info::kSubCategories);
        copyText(classInfo.vendor, info::kVendor);
        copyText(classInfo.version, info::kVersion);
        copyText(classInfo.sdkVersion, info::kSdkVersion);

        auto* factory = new CPluginFactory(factoryInfo);
        factory->registerClass(&classInfo, &QNVST3Effect::createInstance);
        return factory;
    } catch (...) {
        // An exception, such as a failed allocation, turns into null here.
        return nullptr;
    }
}

} // namespace quarnel::plugins
