#pragma once

// Python's standard library (plistlib, json) is an independent reader of the formats this system writes;
// tests hand it a script and read back what it printed.

#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace undula::testing {

// Whether python3 can be run here; tests that need it skip without it.
inline bool hasPython() {
    return std::system("command -v python3 >/dev/null 2>&1") == 0;
}

// Saves script as check.py in folder and runs it with python3 and one argument. Returns the status as
// std::system gives it (0 for a clean exit); output receives stdout and stderr together.
inline int runPython(const TempFolder& folder, const std::string& script, const std::string& argument,
                     std::string& output) {
    {
        std::ofstream out(folder.path() / "check.py");
        out << script;
    }
    const std::string command = "python3 '" + folder.file("check.py") + "' '" + argument + "' > '" +
                                folder.file("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    output = folder.read("out.txt");
    return status;
}

} // namespace undula::testing
