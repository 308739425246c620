#include "platform/linux/linux_app_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::xdg {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string env_or(const char *name, const std::string &fallback) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// Splits an Exec value into words, honouring double quotes and backslash escapes inside them.
std::vector<std::string> exec_words(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool has_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) {
                word.push_back(line[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
            has_word = true;
        } else if (c == ' ' || c == '\t') {
            if (has_word) {
                words.push_back(word);
                word.clear();
                has_word = false;
            }
        } else {
            word.push_back(c);
            has_word = true;
        }
    }
    if (has_word) {
        words.push_back(word);
    }
    return words;
}

std::string find_on_path(const std::string &program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    std::stringstream dirs(env_or("PATH", "/usr/local/bin:/usr/bin:/bin"));
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

bool is_executable_file(const fs::directory_entry &entry) {
    std::error_code ec;
    return entry.is_regular_file(ec) && ::access(entry.path().c_str(), X_OK) == 0;
}

// Name and Exec of the [Desktop Entry] group; empty name when the entry is hidden or not an application.
void read_desktop_entry(const fs::path &file, std::vector<InstalledApp> &out) {
    std::ifstream in(file);
    std::string line;
    std::string group;
    std::string name;
    std::string exec;
    bool hidden = false;
    bool application = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            group = line;
            continue;
        }
        if (group != "[Desktop Entry]") {
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Name") {
            name = value;
        } else if (key == "Exec") {
            exec = value;
        } else if ((key == "NoDisplay" || key == "Hidden") && value == "true") {
            hidden = true;
        } else if (key == "Type" && value != "Application") {
            application = false;
        }
    }
    if (hidden || !application || name.empty()) {
        return;
    }
    const std::string program = exec_program(exec);
    if (program.empty()) {
        return;
    }
    const std::string path = find_on_path(program);
    out.push_back({name, path.empty() ? program : path, lower(fs::path(program).filename().string())});
}

}  // namespace

std::string exec_program(const std::string &exec_line) {
    const std::vector<std::string> words = exec_words(exec_line);
    size_t i = 0;
    if (i < words.size() && fs::path(words[i]).filename() == "env") {
        ++i;
        while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].rfind('-', 0) == 0)) {
            ++i;
        }
    }
    return i < words.size() ? words[i] : std::string();
}

std::vector<InstalledApp> scan_installed(const std::vector<std::string> &application_dirs,
                                         const std::vector<std::string> &program_dirs,
                                         const std::vector<std::string> &bin_dirs) {
    std::vector<InstalledApp> found;
    std::error_code ec;
    for (const std::string &dir : application_dirs) {
        std::vector<fs::path> files;
        for (const auto &entry : fs::directory_iterator(dir, ec)) {
            if (entry.path().extension() == ".desktop") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            read_desktop_entry(file, found);
        }
    }
    for (const std::string &dir : program_dirs) {
        for (const auto &folder : fs::directory_iterator(dir, ec)) {
            std::error_code inner;
            if (!folder.is_directory(inner)) {
                continue;
            }
            for (const auto &entry : fs::directory_iterator(folder.path(), inner)) {
                if (is_executable_file(entry)) {
                    const std::string file = entry.path().filename().string();
                    found.push_back({file, entry.path().string(), lower(file)});
                }
            }
        }
    }
    for (const std::string &dir : bin_dirs) {
        for (const auto &entry : fs::directory_iterator(dir, ec)) {
            if (is_executable_file(entry)) {
                const std::string file = entry.path().filename().string();
                found.push_back({file, entry.path().string(), lower(file)});
            }
        }
    }
    return found;
}

std::vector<InstalledApp> scan_installed() {
    const std::string home = env_or("HOME", "");
    std::vector<std::string> applications;
    std::stringstream data_dirs(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    std::string dir;
    while (std::getline(data_dirs, dir, ':')) {
        if (!dir.empty()) {
            applications.push_back(dir + "/applications");
        }
    }
    applications.push_back(env_or("XDG_DATA_HOME", home + "/.local/share") + "/applications");
    return scan_installed(applications, {"/opt"}, {home + "/.local/bin"});
}

}  // namespace platform::xdg
