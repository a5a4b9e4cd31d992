/*
 * Keeps the module's class table, creates plug-in instances from it, and tracks the shared factory
 * and the module entry count. Registration stores each class in a UTF-8 and a UTF-16 form, so the
 * info queries only copy a finished record out. createInstance finds a class by its binary id,
 * calls its creation function and hands the caller one reference. sharedPluginFactory and the
 * factory destructor meet in one global pointer under one lock, which lets a released factory be
 * replaced on the next request.
 */
#include "vst3/sdk/plugin_factory.h"

#include "vst3/sdk/module.h"
#include "vst3/sdk/utf.h"

#include <cstring>
#include <mutex>

namespace quarnel::vst3 {

namespace {

template <std::size_t N>
void copyText(char (&target)[N], const char (&source)[N]) noexcept {
    // The caller's array may lack a terminator, so the whole array is copied and its last byte
    // forced to zero.
    std::memcpy(target, source, N);
    target[N - 1] = 0;
}

template <std::size_t N, std::size_t M>
void widen(char16 (&target)[N], const char (&source)[M]) noexcept {
    // One byte more than the source, so that a completely filled field still ends in zero before
    // conversion.
    char bounded[M + 1];
    std::memcpy(bounded, source, M);
    bounded[M] = 0;
    utf8ToUtf16(bounded, target, static_cast<int32>(N));
}

// The module's shared factory; guarded because a factory may be released on another thread than the
// one that asks for it.
// Recursive: a maker that gives up on a half-built factory releases it, and its destructor takes the lock.
std::recursive_mutex factoryMutex;
// Holds no reference of its own; the destructor resets it when the object goes away.
CPluginFactory* sharedFactory = nullptr;

int entryCount = 0;
void* entryHandle = nullptr;

} // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo_(info) {
    // The initializer already copied the whole record; these calls only guarantee termination.
    copyText(factoryInfo_.vendor, info.vendor);
    copyText(factoryInfo_.url, info.url);
    copyText(factoryInfo_.email, info.email);
}

CPluginFactory::~CPluginFactory() {
    std::lock_guard lock(factoryMutex);
    // A factory made directly, or one abandoned inside the maker, is not the shared one and must
    // leave the pointer alone.
    if (sharedFactory == this) sharedFactory = nullptr;
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction create, void* context) {
    // Refusing repeated ids keeps the lookup in createInstance unambiguous.
    if (info == nullptr || create == nullptr || isClassRegistered(info->cid)) return false;
    ClassEntry entry{};
    entry.info8 = *info;
    copyText(entry.info8.category, info->category);
    copyText(entry.info8.name, info->name);
    copyText(entry.info8.subCategories, info->subCategories);
    copyText(entry.info8.vendor, info->vendor);
    copyText(entry.info8.version, info->version);
    copyText(entry.info8.sdkVersion, info->sdkVersion);

    // The wide record is built from the terminated copies in info8, not from the caller's arrays.
    // Category and subcategories stay narrow in this record too.
    PClassInfoW& wide = entry.info16;
    std::memcpy(wide.cid, info->cid, sizeof wide.cid);
    wide.cardinality = info->cardinality;
    copyText(wide.category, entry.info8.category);
    widen(wide.name, entry.info8.name);
    wide.classFlags = info->classFlags;
    copyText(wide.subCategories, entry.info8.subCategories);
    widen(wide.vendor, entry.info8.vendor);
    widen(wide.version, entry.info8.version);
    widen(wide.sdkVersion, entry.info8.sdkVersion);

    entry.create = create;
    entry.context = context;
    classes_.push_back(entry);
    return true;
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction create, void* context) {
    if (info == nullptr) return false;
    // Zeroed first, so the fields that PClassInfo lacks, such as flags and version, end up zero or
    // empty.
    PClassInfo2 full{};
    std::memcpy(full.cid, info->cid, sizeof full.cid);
    full.cardinality = info->cardinality;
    copyText(full.category, info->category);
    copyText(full.name, info->name);
    return registerClass(&full, create, context);
}

bool CPluginFactory::isClassRegistered(const char* cid) const noexcept {
    if (cid == nullptr) return false;
    for (const ClassEntry& entry : classes_) {
        // Compares the full id as raw bytes, because a binary id may contain zeros that would end
        // a string comparison early.
        if (std::memcmp(entry.info8.cid, cid, sizeof entry.info8.cid) == 0) return true;
    }
    return false;
}

void CPluginFactory::removeAllClasses() noexcept {
    classes_.clear();
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (IPluginFactory3::iid.matches(iid) || IPluginFactory2::iid.matches(iid) ||
        IPluginFactory::iid.matches(iid) || FUnknown::iid.matches(iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

uint32 CPluginFactory::addRef() {
    return refCount_.add();
}

uint32 CPluginFactory::release() {
    const uint32 left = refCount_.drop();
    // The count is kept in a local because the object, and refCount_ with it, may be gone by the
    // return.
    if (left == 0) delete this;
    return left;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    *info = factoryInfo_;
    return kResultOk;
}

int32 CPluginFactory::countClasses() {
    return static_cast<int32>(classes_.size());
}

const CPluginFactory::ClassEntry* CPluginFactory::find(int32 index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= classes_.size()) return nullptr;
    // Points into the vector, so it is valid only until a class is registered or the table is
    // cleared.
    return &classes_[static_cast<std::size_t>(index)];
}

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    const ClassEntry* entry = find(index);
    if (entry == nullptr) return kInvalidArgument;
    // The shorter record is filled field by field from the PClassInfo2 form; `info` stays
    // untouched when the index is out of range.
    std::memcpy(info->cid, entry->info8.cid, sizeof info->cid);
    info->cardinality = entry->info8.cardinality;
    copyText(info->category, entry->info8.category);
    copyText(info->name, entry->info8.name);
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (info == nullptr) return kInvalidArgument;
    const ClassEntry* entry = find(index);
    if (entry == nullptr) return kInvalidArgument;
    *info = entry->info8;
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (info == nullptr) return kInvalidArgument;
    const ClassEntry* entry = find(index);
    if (entry == nullptr) return kInvalidArgument;
    *info = entry->info16;
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    for (const ClassEntry& entry : classes_) {
        if (std::memcmp(entry.info8.cid, cid, sizeof entry.info8.cid) != 0) continue;
        FUnknown* instance = nullptr;
        // Construction may run out of memory; the exception must not reach the host.
        try {
            instance = entry.create(entry.context);
        } catch (...) {
            instance = nullptr;
        }
        // A creation function that returns null and one that throws give the host the same answer.
        if (instance == nullptr) return kOutOfMemory;
        // The creation reference is dropped once the caller holds its own through the wanted interface;
        // an instance that lacks it goes away here.
        const tresult result = instance->queryInterface(iid, obj);
        // The count goes from 1 at creation to 2 after a successful query and back to 1 here,
        // which the caller owns. After a failed query it drops from 1 to 0.
        instance->release();
        if (result != kResultOk) *obj = nullptr;
        // Any failure of the query is reported as kNoInterface, whatever code the instance gave.
        return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kNoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown* context) {
    hostContext_ = IPtr<FUnknown>(context);
    return kResultOk;
}

bool enterModule(void* handle) noexcept {
    // Only the step from 0 to 1 stores the handle; later entries keep the first one.
    if (entryCount++ == 0) entryHandle = handle;
    return true;
}

bool exitModule() noexcept {
    if (entryCount == 0) return false;
    // After two entries, the first exit leaves the handle in place and the second clears it.
    if (--entryCount == 0) entryHandle = nullptr;
    return true;
}

void* moduleHandle() noexcept {
    return entryHandle;
}

int moduleEntryCount() noexcept {
    return entryCount;
}

IPluginFactory* sharedPluginFactory(CPluginFactory* (*make)()) noexcept {
    std::lock_guard lock(factoryMutex);
    if (sharedFactory != nullptr) {
        // Each caller receives a reference to release, so an existing factory needs one more.
        sharedFactory->addRef();
        return sharedFactory;
    }
    // Checked only when no factory is alive; a null maker still gets the living one.
    if (make == nullptr) return nullptr;
    // The maker registers classes and may throw; nothing may escape into the host.
    try {
        // The maker's initial reference passes straight to the caller, so none is added. The lock
        // is held while the maker runs. If it fails, the pointer stays null and the next call
        // tries again.
        sharedFactory = make();
    } catch (...) {
        sharedFactory = nullptr;
    }
    return sharedFactory;
}

} // namespace quarnel::vst3
