// The plug-in factory: the module's factory info and its class entries, each with a creation function.
// Hosts enumerate the classes and create instances by class id.
#pragma once

#include "vst3/sdk/ref.h"

#include <vector>

namespace quarnel::vst3 {

class CPluginFactory : public IPluginFactory3 {
public:
    // [main thread] Makes a new instance with one reference owned by the caller; null on failure.
    using CreateFunction = FUnknown* (*)(void* context);

    // [main thread]
    explicit CPluginFactory(const PFactoryInfo& info);
    // Clears the module's shared factory pointer when it points here.
    virtual ~CPluginFactory(); // [any thread] through the last release()

    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // [main thread] Registers one class; false for a null info or function or an id already registered.
    // The wide-text info is derived from the UTF-8 one.
    bool registerClass(const PClassInfo2* info, CreateFunction create, void* context = nullptr);
    bool registerClass(const PClassInfo* info, CreateFunction create,
                       void* context = nullptr);            // [main thread]
    bool isClassRegistered(const char* cid) const noexcept; // [main thread] null-safe
    void removeAllClasses() noexcept;                       // [main thread]

    // FUnknown: IPluginFactory, IPluginFactory2, IPluginFactory3 and FUnknown.
    tresult queryInterface(const TUID iid, void** obj) override; // [any thread]
    uint32 addRef() override;                                    // [any thread]
    uint32 release() override;                                   // [any thread]

    tresult getFactoryInfo(PFactoryInfo* info) override;          // [main thread]
    int32 countClasses() override;                                // [main thread]
    tresult getClassInfo(int32 index, PClassInfo* info) override; // [main thread]
    // [main thread] kNoInterface (and *obj = null) for an unknown class id or an interface the new
    // instance lacks; kOutOfMemory when the class cannot be made; kInvalidArgument for null arguments.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;       // [main thread]
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override; // [main thread]
    tresult setHostContext(FUnknown* context) override;                   // [main thread]

    FUnknown* getHostContext() const noexcept { return hostContext_.get(); } // [main thread]
    uint32 referenceCount() const noexcept { return refCount_.current(); }   // [any thread] for tests

private:
    struct ClassEntry {
        PClassInfo2 info8;
        PClassInfoW info16;
        CreateFunction create;
        void* context;
    };
    const ClassEntry* find(int32 index) const noexcept;

    RefCount refCount_;
    PFactoryInfo factoryInfo_;
    std::vector<ClassEntry> classes_;
    IPtr<FUnknown> hostContext_;
};

} // namespace quarnel::vst3
