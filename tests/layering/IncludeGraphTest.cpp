// The project's folders form layers: every #include of a project file is
// checked against the table of what each folder may include, and the
// folders' include graph must have no cycle. The module's folders are one
// unit (they call each other through the entry point's dispatch); hosts
// stand on refhost/ and never include a module header; inside the tool,
// run/ is at the bottom and cli/ and commands/ on top.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = VORLANT_SOURCE_DIR;

const std::vector<std::string> kModule = {"host", "entry", "global", "controls", "render", "resources"};

// Each folder with what it may include besides itself. "refhost/*" is every
// folder of refhost/; the module's folders may include each other. A folder
// missing from the table is a failure: a new folder takes its place here.
const std::map<std::string, std::vector<std::string>>& Allowed() {
    static const std::map<std::string, std::vector<std::string>> table = [] {
        std::map<std::string, std::vector<std::string>> t = {
            {"host", {}},
            // The reference host, bottom up.
            {"refhost/world", {"host"}},
            {"refhost/module", {"host"}},
            {"refhost/text", {}},
            {"refhost/convert", {"host", "refhost/world"}},
            {"refhost/pixels", {"host", "refhost/world", "refhost/convert"}},
            {"refhost/core", {"host", "refhost/world", "refhost/pixels"}},
            {"refhost/strict", {"host", "refhost/core", "refhost/world"}},
            {"refhost/session",
             {"host", "refhost/core", "refhost/module", "refhost/pixels", "refhost/world", "refhost/text"}},
            {"refhost/stack", {"host", "refhost/pixels", "refhost/session", "refhost/world"}},
            {"refhost/sequence",
             {"host", "refhost/stack", "refhost/session", "refhost/world", "refhost/pixels"}},
            // The tool, bottom up.
            {"vorlant/run", {"host", "refhost/*"}},
            {"vorlant/io", {"host", "refhost/*", "vorlant/run"}},
            {"vorlant/comp", {"host", "refhost/*", "vorlant/io", "vorlant/run"}},
            {"vorlant/job", {"host", "refhost/*", "vorlant/comp", "vorlant/io", "vorlant/run"}},
            {"vorlant/demo", {"host", "refhost/*", "vorlant/io", "vorlant/run"}},
            {"vorlant/cli",
             {"host", "refhost/*", "vorlant/job", "vorlant/comp", "vorlant/io", "vorlant/run"}},
            {"vorlant/commands",
             {"host", "refhost/*", "vorlant/cli", "vorlant/demo", "vorlant/job", "vorlant/comp",
              "vorlant/io", "vorlant/run"}},
            {"vorlant", {"host", "refhost/*", "vorlant/commands", "vorlant/cli", "vorlant/run"}},
            // The plugins: thin hosts over refhost/.
            {"frei0r", {"host", "refhost/*"}},
            {"obs", {"host", "refhost/*"}},
            // Drivers of the module in process, and the benchmarks.
            {"fuzz", {"module", "refhost/*"}},
            {"bench", {"module", "refhost/*"}},
            {"bench/fps", {"host", "refhost/*", "vorlant/*"}},
            // The OBS filter's benchmark: its parts, in libobs started as its tests start it.
            {"bench/obs", {"host", "refhost/*", "obs", "tests/obs"}},
        };
        for (const std::string& folder : kModule) t[folder] = {"module"};
        return t;
    }();
    return table;
}

// Files that stand for a host inside a folder that may include the module:
// the benchmark's whole renders go through the module file, as hosts do.
const std::set<std::string> kHostFiles = {"bench/Renders.cpp"};

bool IsModule(const std::string& folder) {
    for (const std::string& m : kModule) {
        if (folder == m) return true;
    }
    return false;
}

bool Matches(const std::string& pattern, const std::string& folder) {
    if (pattern == "module") return IsModule(folder);
    if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0) {
        const std::string prefix = pattern.substr(0, pattern.size() - 1);
        return folder.compare(0, prefix.size(), prefix) == 0;
    }
    return pattern == folder;
}

struct Include {
    std::string file;    // the including file, from the root
    std::string target;  // the included file, from the root
    int line;
};

// The project files a file includes: "..." and <...> forms, found beside the
// including file or from the root. Includes of other libraries are left out.
std::vector<Include> IncludesOf(const fs::path& file) {
    static const std::regex include(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
    std::vector<Include> found;
    std::ifstream in(file);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::smatch m;
        if (!std::regex_search(text, m, include)) continue;
        const fs::path named = m[1].str();
        fs::path target;
        std::error_code ec;
        if (fs::is_regular_file(file.parent_path() / named, ec)) {
            target = fs::weakly_canonical(file.parent_path() / named);
        } else if (fs::is_regular_file(kRoot / named, ec)) {
            target = fs::weakly_canonical(kRoot / named);
        } else {
            continue;  // a system or library header (or a generated one)
        }
        found.push_back({fs::relative(file, kRoot).generic_string(),
                         fs::relative(target, kRoot).generic_string(), line});
    }
    return found;
}

std::string FolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().generic_string();
    return folder.empty() ? "." : folder;
}

std::vector<Include> ProjectIncludes() {
    std::vector<Include> all;
    std::vector<std::string> tops = kModule;
    for (const char* top : {"refhost", "vorlant", "frei0r", "obs", "fuzz", "bench"}) tops.push_back(top);
    for (const std::string& top : tops) {
        if (!fs::is_directory(kRoot / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".c" || ext == ".inc")) {
                for (Include& inc : IncludesOf(entry.path())) all.push_back(std::move(inc));
            }
        }
    }
    return all;
}

TEST(IncludeGraph, EveryIncludeIsAllowedByItsFoldersLayer) {
    const std::vector<Include> includes = ProjectIncludes();
    ASSERT_GT(includes.size(), 300u) << "too few includes found under " << kRoot;
    for (const Include& inc : includes) {
        const std::string from = FolderOf(inc.file);
        const std::string to = FolderOf(inc.target);
        if (from == to) continue;
        const auto allowed = Allowed().find(from);
        if (allowed == Allowed().end()) {
            ADD_FAILURE() << from << " (" << inc.file << ") has no place in the layers' table";
            continue;
        }
        bool ok = false;
        for (const std::string& pattern : allowed->second) ok = ok || Matches(pattern, to);
        if (kHostFiles.count(inc.file) != 0 && IsModule(to) && to != "host") ok = false;
        EXPECT_TRUE(ok) << inc.file << ":" << inc.line << " includes " << inc.target << ": " << from
                        << " may not include " << to;
    }
}

TEST(IncludeGraph, FoldersFormNoCycle) {
    std::map<std::string, std::set<std::string>> edges;
    std::map<std::pair<std::string, std::string>, std::string> example;
    for (const Include& inc : ProjectIncludes()) {
        std::string from = FolderOf(inc.file), to = FolderOf(inc.target);
        // The module is one unit.
        if (IsModule(from) && from != "host") from = "module";
        if (IsModule(to) && to != "host") to = "module";
        if (from == to) continue;
        edges[from].insert(to);
        example.emplace(std::make_pair(from, to), inc.file + " includes " + inc.target);
    }
    std::map<std::string, int> state;  // 1: on the path, 2: done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        state[v] = 1;
        path.push_back(v);
        for (const std::string& w : edges[v]) {
            if (state[w] == 1) {
                std::string cycle;
                for (auto it = std::find(path.begin(), path.end(), w); it != path.end(); ++it) {
                    const std::string& next = (it + 1 == path.end()) ? w : *(it + 1);
                    cycle += "\n  " + *it + " -> " + next + " (" + example[{*it, next}] + ")";
                }
                ADD_FAILURE() << "the folders form a cycle:" << cycle;
            } else if (state[w] == 0) {
                visit(w);
            }
        }
        path.pop_back();
        state[v] = 2;
    };
    for (const auto& [v, targets] : edges) {
        if (state[v] == 0) visit(v);
    }
}

}  // namespace
