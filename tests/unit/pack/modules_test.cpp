// pack/ is small modules in one order (pack/modules.txt): no include may run back up it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mendlet::pack {
namespace {

namespace fs = std::filesystem;

// Taken from where this source was compiled, so the test reads the source tree itself; a relative
// __FILE__ would resolve against the working directory.
const fs::path kPack = fs::path(__FILE__).parent_path() / "../../../pack";

// Module name to its line in the table, lowest first.
std::map<std::string, int> ReadOrder() {
    std::map<std::string, int> level;
    std::ifstream in(kPack / "modules.txt");
    EXPECT_TRUE(in) << "no " << (kPack / "modules.txt");
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        // Skipped lines take no number. Modules on one line share theirs: "a b" followed by "c"
        // gives a and b 0, c 1.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        // emplace keeps the first level of a repeated name, so the test fails but reading goes on.
        for (std::string module; words >> module;) EXPECT_TRUE(level.emplace(module, n).second) << module << " twice";
        ++n;
    }
    return level;
}

// The module a file of pack/ belongs to: its name without the extension, or without the
// platform's suffix where that names a module.
std::string ModuleOf(const fs::path& file, const std::map<std::string, int>& level) {
    std::string stem = file.stem().string();
    // With foo in the table, foo_win.cpp counts as foo; without it the whole stem foo_win is
    // looked up.
    for (const std::string suffix : {"_posix", "_win"})
        if (stem.ends_with(suffix) && level.count(stem.substr(0, stem.size() - suffix.size())))
            return stem.substr(0, stem.size() - suffix.size());
    return stem;
}

TEST(PackModules, EveryIncludePointsDownTheTable) {
    const std::map<std::string, int> level = ReadOrder();
    // Stops here, since with an empty table each source file would be reported as unlisted.
    ASSERT_FALSE(level.empty());
    const std::regex include(R"(^\s*#\s*include\s*"pack/([^"]+)\.h")");
    std::vector<std::string> wrong;
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(kPack)) {
        const fs::path& file = entry.path();
        if (file.extension() != ".h" && file.extension() != ".cpp") continue;
        const std::string module = ModuleOf(file, level);
        // Recorded before the look-up; the last loop uses it to find table entries without a file.
        seen.insert(module);
        const auto own = level.find(module);
        if (own == level.end()) {
            wrong.push_back(file.filename().string() + ": module " + module + " is not in modules.txt");
            continue;
        }
        std::ifstream in(file);
        int lineNumber = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            std::smatch m;
            // A module's own header is let through first, as its level equals its own and would
            // fail the comparison below.
            if (!std::regex_search(line, m, include) || m[1] == module) continue;
            const auto target = level.find(m[1]);
            const std::string where = file.filename().string() + ":" + std::to_string(lineNumber) + ": ";
            if (target == level.end()) wrong.push_back(where + "pack/" + m[1].str() + ".h is not in modules.txt");
            else if (target->second >= own->second)
                wrong.push_back(where + module + " includes " + m[1].str() + ", which is not below it");
        }
    }
    for (const auto& [module, line] : level)
        if (!seen.count(module)) wrong.push_back("modules.txt names " + module + ", which has no file in pack/");
    // Problems are gathered first, so one run names them all.
    for (const std::string& problem : wrong) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace mendlet::pack
