// The shared libraries the built Undula.so loads at run time, against the list users are given:
// scripts/runtime-libraries.txt (soname -> Debian package) and the packages README.md names. A library the
// list lacks is one a user's machine may lack too, and the host then shows nothing but a scan error.

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quarnel::tools {
namespace {

struct RuntimeList {
    std::map<std::string, std::string> packageOf; // soname -> Debian package
    // Collected as text because the reader returns a value and cannot use fatal assertions; each
    // test decides how to report them.
    std::vector<std::string> problems;
};

// Lines "<soname> <package>", a comment after '#'.
RuntimeList readRuntimeList(const std::string& path) {
    RuntimeList list;
    std::ifstream file(path);
    if (!file) {
        list.problems.push_back("cannot read " + path);
        return list;
    }
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line. "a.so.1 liba1 # why"
        // becomes "a.so.1 liba1 ".
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string soname, package, extra;
        // Blank lines and lines holding only a comment have no first field. They were already
        // counted, so reported line numbers match the file.
        if (!(fields >> soname)) continue;
        // Exactly two fields are valid: a missing package and a third word are both problems. A
        // soname listed again keeps its first package and is reported too.
        if (!(fields >> package) || (fields >> extra))
            list.problems.push_back(path + ":" + std::to_string(number) + ": expected '<soname> <package>'");
        else if (!list.packageOf.emplace(soname, package).second)
            list.problems.push_back(path + ":" + std::to_string(number) + ": " + soname + " is listed twice");
    }
    return list;
}

// The NEEDED entries of an ELF file, read by readelf; false when readelf cannot run.
bool neededLibraries(const std::string& path, std::set<std::string>& needed, std::string& output) {
    // With stderr merged in, the shell's or readelf's complaint ends up in output, where the
    // caller can show it.
    std::FILE* pipe = popen(("readelf -dW '" + path + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char chunk[4096];
    // Reads to the end before pclose, so readelf is never cut off while it still has text to
    // write.
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, got);
    // Non-zero covers a missing readelf, where the shell exits with 127, as well as a file readelf
    // rejects.
    if (pclose(pipe) != 0) return false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        // The name stands in brackets: "Shared library: [libc.so.6]" yields libc.so.6.
        const std::size_t open = line.find('['), close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            needed.insert(line.substr(open + 1, close - open - 1));
    }
    return true;
}

// The packages in backticks on the bullet lines of README.md's "Runtime dependencies" section.
std::set<std::string> readmePackages(const std::string& path, bool& sectionFound) {
    std::set<std::string> packages;
    std::ifstream file(path);
    sectionFound = false;
    bool inSection = false;
    for (std::string line; std::getline(file, line);) {
        // rfind with position 0 tests only the start of the line. A "### " heading does not match,
        // so subsections still belong to the section; the next "## " heading ends it.
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## Runtime dependencies";
            sectionFound = sectionFound || inSection;
            continue;
        }
        // Only bullets starting in the first column count; indented ones and continuation lines
        // are passed over.
        if (!inSection || line.rfind("- ", 0) != 0) continue;
        // Takes the backticks in pairs, so "- `a` or `b`" gives a and b. A last one without a
        // partner ends the line.
        for (std::size_t open = line.find('`'); open != std::string::npos;) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            packages.insert(line.substr(open + 1, close - open - 1));
            open = line.find('`', close + 1);
        }
    }
    return packages;
}

TEST(BundleDependencies, EveryLibraryTheModuleLoadsIsListedWithItsPackage) {
#ifdef UNDULA_SANITIZED
    GTEST_SKIP() << "a sanitized module also loads the sanitizer runtimes, which users never get";
#endif
    const RuntimeList list = readRuntimeList(UNDULA_RUNTIME_LIBRARIES_PATH);
    // Not fatal, so all bad lines of the list show up in one run.
    for (const std::string& problem : list.problems)
        ADD_FAILURE() << problem;

    std::set<std::string> needed;
    std::string output;
    if (!neededLibraries(UNDULA_VST3_MODULE_PATH, needed, output))
        GTEST_SKIP() << "readelf is not available: " << output;
    // With an empty set the first loop below would check nothing and the second would call every
    // listed library superfluous.
    ASSERT_FALSE(needed.empty()) << "no NEEDED entries read from " << UNDULA_VST3_MODULE_PATH << ":\n"
                                 << output;

    // The two loops compare in both directions: first what the module needs but the list lacks,
    // then what the list holds without need.
    for (const std::string& soname : needed)
        EXPECT_TRUE(list.packageOf.count(soname))
            << "Undula.so needs " << soname << ", which scripts/runtime-libraries.txt does not list: add the "
            << "line '" << soname << " <package>' (`dpkg -S " << soname
            << "` names the package) and name the "
            << "package in README.md's \"Runtime dependencies\"";
    for (const auto& [soname, package] : list.packageOf)
        EXPECT_TRUE(needed.count(soname)) << "scripts/runtime-libraries.txt lists " << soname << " ("
                                          << package << "), which Undula.so no longer needs: remove its line";
}

TEST(BundleDependencies, TheReadmeNamesEveryRuntimePackage) {
    const RuntimeList list = readRuntimeList(UNDULA_RUNTIME_LIBRARIES_PATH);
    // Fatal here, because a line that could not be read is absent from the map, and the comparison
    // with the README would then blame the wrong file.
    ASSERT_TRUE(list.problems.empty()) << list.problems.front();
    bool sectionFound = false;
    const std::set<std::string> named = readmePackages(UNDULA_README_PATH, sectionFound);
    // Tells a missing section, or a README that cannot be opened, from a section that names no
    // packages.
    ASSERT_TRUE(sectionFound) << "README.md has no \"## Runtime dependencies\" section";

    // Several libraries may come from one package; the set names it once.
    std::set<std::string> packages;
    for (const auto& [soname, package] : list.packageOf)
        packages.insert(package);
    for (const std::string& package : packages)
        EXPECT_TRUE(named.count(package)) << "README.md's \"Runtime dependencies\" does not name `" << package
                                          << "`, which scripts/runtime-libraries.txt lists";
    // Every text in backticks on those bullets counts as a package, so a command or file name
    // quoted there fails this check.
    for (const std::string& name : named)
        EXPECT_TRUE(packages.count(name)) << "README.md's \"Runtime dependencies\" names `" << name
                                          << "`, which scripts/runtime-libraries.txt does not list";
}

} // namespace
} // namespace quarnel::tools
