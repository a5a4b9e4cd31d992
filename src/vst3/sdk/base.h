// The base of the VST3 binary interface: FUnknown, the plug-in base, streams, the host application and
// the plug-in factory with its info records. Each interface is one vtable pointer; the method order below
// is the host's slot order and must never change. No interface has a virtual destructor: hosts release
// objects through release() only.
#pragma once

#include "vst3/sdk/types.h"

#include <cstddef>

namespace quarnel::vst3 {

// Each interface here derives from this one by single inheritance, so these three methods fill
// vtable slots 0 to 2 everywhere and a derived interface's own methods start at slot 3.
// IPluginBase::initialize is therefore slot 3 and terminate slot 4.
class FUnknown {
public:
    // The same id as COM's IUnknown. Every derived interface declares an iid of its own that hides
    // this one; one that forgot to would still compile, and T::iid would then silently name its
    // base.
    static constexpr Iid iid = Iid::fromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    // The result travels as void*, which the caller reads back as the interface it asked for. An
    // implementation must therefore convert to that interface before storing: with several
    // interface bases, the object's other base pointers have different addresses.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0; // [any thread]
    virtual uint32 addRef() = 0;                                    // [any thread]
    // Returns the references left. At 0 the object may already be gone, so the pointer must not be
    // used after the call.
    virtual uint32 release() = 0;                                   // [any thread]

protected:
    // Protected, so deleting through an interface pointer does not compile, and non-virtual, so it
    // takes no vtable slot that would shift the methods of derived interfaces.
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    virtual tresult initialize(FUnknown* context) = 0; // [main thread]
    virtual tresult terminate() = 0;                   // [main thread]

protected:
    ~IPluginBase() = default;
};

class IBStream : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    // seek takes the mode as a plain int32, so these numbers are part of the binary interface.
    enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

    // The number of bytes moved comes back through the pointer, apart from the result code;
    // comparing it with numBytes is what reveals a short read.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;     // [main thread]
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0; // [main thread]
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;                  // [main thread]
    virtual tresult tell(int64* pos) = 0;                                            // [main thread]

protected:
    ~IBStream() = default;
};

class IHostApplication : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    virtual tresult getName(String128 name) = 0;                        // [main thread]
    // Both ids are non-const array parameters and so arrive as plain pointers; a caller that holds
    // a constant id has to pass a copy.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0; // [main thread]

protected:
    ~IHostApplication() = default;
};

// The id of IConnectionPoint, so that a single-component effect can answer it knowingly (it has no peer).
inline constexpr Iid kIConnectionPointIid = Iid::fromWords(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

struct PFactoryInfo {
    // Bits to be combined with |. The bit 1 << 2 has no name here, so the values after
    // kLicenseCheck do not follow on from it.
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    // The sizes count the terminating zero, so a vendor name has room for 63 characters.
    static constexpr int kNameSize = 64;
    static constexpr int kURLSize = 256;
    static constexpr int kEmailSize = 128;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

// 16 + 4 + 32 + 64 = 116 bytes, with no padding, as the assertions below check.
struct PClassInfo {
    static constexpr int32 kManyInstances = 0x7FFFFFFF;
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// Starts with the four fields of PClassInfo at the same offsets (0, 16, 20, 52) and adds the rest
// from byte 116 on.
struct PClassInfo2 {
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;
    static constexpr int kVendorSize = 64;
    static constexpr int kVersionSize = 64;
    static constexpr int kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Sizes count units, not bytes. The 64 units of name take 128 bytes, which moves classFlags from
// 116 in PClassInfo2 to 52 + 128 = 180. Bound a copy by kNameSize rather than sizeof(name), which
// is twice as large. The category fields stay 8-bit.
struct PClassInfoW {
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;
    static constexpr int kVendorSize = 64;
    static constexpr int kVersionSize = 64;
    static constexpr int kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

class IPluginFactory : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;                       // [main thread]
    virtual int32 countClasses() = 0;                                             // [main thread]
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;              // [main thread]
    // Despite the string type, cid and iid point to the 16 raw bytes of an id. An id may contain
    // zero bytes, as that of IPluginFactory2 does, so string functions would stop early; compare
    // all 16.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0; // [main thread]

protected:
    ~IPluginFactory() = default;
};

// Extends the slots of IPluginFactory, whose last is 6, with getClassInfo2 at 7; IPluginFactory3
// goes on with 8 and 9. One object with one vtable pointer can thus answer for all three ids.
class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Iid iid = Iid::fromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0; // [main thread]

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Iid iid = Iid::fromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0; // [main thread]
    virtual tresult setHostContext(FUnknown* context) = 0;                   // [main thread]

protected:
    ~IPluginFactory3() = default;
};

// Layouts on x86_64 and aarch64 Linux: natural alignment, no packing.
static_assert(sizeof(TUID) == 16);
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, vendor) == 0);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);

static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cid) == 0);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, cid) == 0);
static_assert(offsetof(PClassInfo2, cardinality) == 16);
static_assert(offsetof(PClassInfo2, category) == 20);
static_assert(offsetof(PClassInfo2, name) == 52);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, cid) == 0);
static_assert(offsetof(PClassInfoW, cardinality) == 16);
static_assert(offsetof(PClassInfoW, category) == 20);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

// A data member added to FUnknown would fail here at compile time.
static_assert(sizeof(FUnknown) == sizeof(void*), "an interface is a single vtable pointer");

} // namespace quarnel::vst3
