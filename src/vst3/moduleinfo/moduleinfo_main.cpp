// Writes Contents/Resources/moduleinfo.json for the bundle from the same constants as the factory, so a
// host that reads the file without loading the module sees exactly what the factory would say.

#include "vst3/plugin_info.h"

#include <cstdio>
#include <string>

namespace {

using namespace quarnel::vst3::info;

// JSON string escaping for the few characters our constants could ever hold.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, a UTF-8 byte above 0x7F would be negative and pass the control
        // character test below; as unsigned it is copied unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Two upper-case hex digits for each byte in array order, with no separators; the padding keeps a
// byte of 10 as "0A", so the text length stays fixed.
std::string classIdText() {
    std::string text;
    for (unsigned char byte : kClassId) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += hex;
    }
    return text;
}

// "Fx|Dynamics" becomes ["Fx", "Dynamics"].
std::string subCategoryList() {
    std::string list = "[";
    std::string piece;
    // A list of size 1 holds only the bracket, so the first piece gets no comma before it.
    auto flush = [&] {
        if (list.size() > 1) list += ", ";
        list += quoted(piece.c_str());
        piece.clear();
    };
    for (const char* p = kSubCategories; *p != '\0'; ++p) {
        if (*p == '|')
            flush();
        else
            piece += *p;
    }
    // The last piece has no '|' after it and is still pending when the loop ends. An empty
    // constant therefore gives [""], not [].
    flush();
    return list + "]";
}

} // namespace

// Exits with 2 for a wrong argument count, 1 when the file can't be opened or closed, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argc > 0 ? argv[0] : "undula-moduleinfo");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write '%s'\n", argv[1]);
        return 1;
    }
    const bool unicode = (kFactoryFlagUnicode & 16) != 0;
    // Values from quoted() bring their own quotation marks, so their %s stands bare; the CID is
    // plain hex and gets its marks from the format. The arguments must keep the order of the
    // placeholders. The temporary strings live until the call returns, which keeps their c_str()
    // pointers valid.
    std::fprintf(out,
                 "{\n"
                 "  \"Name\": %s,\n"
                 "  \"Version\": %s,\n"
                 "  \"Factory Info\": {\n"
                 "    \"Vendor\": %s,\n"
                 "    \"URL\": %s,\n"
                 "    \"E-Mail\": %s,\n"
                 "    \"Flags\": {\n"
                 "      \"Unicode\": %s,\n"
                 "      \"Classes Discardable\": false,\n"
                 "      \"Component Non Discardable\": false\n"
                 "    }\n"
                 "  },\n"
                 "  \"Compatibility\": [],\n"
                 "  \"Classes\": [\n"
                 "    {\n"
                 "      \"CID\": \"%s\",\n"
                 "      \"Category\": %s,\n"
                 "      \"Name\": %s,\n"
                 "      \"Vendor\": %s,\n"
                 "      \"Version\": %s,\n"
                 "      \"SDKVersion\": %s,\n"
                 "      \"Sub Categories\": %s,\n"
                 "      \"Class Flags\": %u,\n"
                 "      \"Cardinality\": %d,\n"
                 "      \"Snapshots\": []\n"
                 "    }\n"
                 "  ]\n"
                 "}\n",
                 quoted(kBundleName).c_str(), quoted(kVersion).c_str(), quoted(kVendor).c_str(),
                 quoted(kVendorUrl).c_str(), quoted(kVendorEmail).c_str(), unicode ? "true" : "false",
                 classIdText().c_str(), quoted(kCategory).c_str(), quoted(kClassName).c_str(),
                 quoted(kVendor).c_str(), quoted(kVersion).c_str(), quoted(kSdkVersion).c_str(),
                 subCategoryList().c_str(), static_cast<unsigned>(kClassFlags), kManyInstances);
    // Buffered text may reach the disk only on closing, so a full disk can first show up here.
    const bool ok = std::fclose(out) == 0;
    return ok ? 0 : 1;
}
