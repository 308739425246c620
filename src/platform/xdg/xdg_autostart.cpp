#include "platform/xdg/xdg_autostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Characters that must not stand unquoted in an Exec argument.
bool is_reserved(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`':
            return true;
        default:
            return false;
    }
}

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::string trim(const std::string &s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

namespace xdg {

std::string quote_exec_argument(const std::string &argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        } else if (c == '%') {
            out += '%';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::optional<std::vector<std::string>> split_exec(const std::string &command) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = command.size();
    // A literal percent is written %%; any other % starts a field code, which this entry never uses.
    const auto take_percent = [&](std::string &arg) {
        if (i + 1 < n && command[i + 1] == '%') {
            arg += '%';
            i += 2;
            return true;
        }
        return false;
    };
    while (i < n) {
        if (is_separator(command[i])) {
            ++i;
            continue;
        }
        std::string arg;
        if (command[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = command[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    if (i + 1 >= n) {
                        return std::nullopt;
                    }
                    const char next = command[i + 1];
                    if (next != '"' && next != '`' && next != '$' && next != '\\') {
                        return std::nullopt;
                    }
                    arg += next;
                    i += 2;
                } else if (c == '%') {
                    if (!take_percent(arg)) {
                        return std::nullopt;
                    }
                } else {
                    arg += c;
                    ++i;
                }
            }
            // A quoted argument is quoted in whole: nothing may follow the closing quote directly.
            if (!closed || (i < n && !is_separator(command[i]))) {
                return std::nullopt;
            }
        } else {
            while (i < n && !is_separator(command[i])) {
                const char c = command[i];
                if (is_reserved(c)) {
                    return std::nullopt;
                }
                if (c == '%') {
                    if (!take_percent(arg)) {
                        return std::nullopt;
                    }
                } else {
                    arg += c;
                    ++i;
                }
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string escape_value(const std::string &value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    if (!out.empty() && out.front() == ' ') {
        out.replace(0, 1, "\\s");
    }
    return out;
}

std::optional<std::string> unescape_value(const std::string &value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (i + 1 >= value.size()) {
            return std::nullopt;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::string entry_text(const std::string &executable) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=Quillnest\n";
    text += "Name[zh]=\xE7\xAC\x94\xE5\xB7\xA2\n";
    text += "Comment=Keeps the prompts you type into AI applications\n";
    text +=
        "Comment[zh]=\xE6\x94\xB6\xE9\x9B\x86\xE4\xBD\xA0\xE5\x9C\xA8 AI "
        "\xE5\xBA\x94\xE7\x94\xA8\xE9\x87\x8C\xE8\xBE\x93\xE5\x85\xA5\xE7\x9A\x84"
        "\xE6\x8F\x90\xE7\xA4\xBA\xE8\xAF\x8D\n";
    text += "Exec=" + escape_value(quote_exec_argument(executable)) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

AutostartEntry parse_entry(const std::string &text) {
    std::map<std::string, std::string> keys;
    bool in_main = false;
    bool seen_group = false;
    bool well_formed = true;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string stripped = trim(line);
        if (stripped.empty() || stripped.front() == '#') {
            continue;
        }
        if (stripped.front() == '[') {
            // The first group must be the entry itself; later groups (actions) are not read.
            in_main = !seen_group && stripped == "[Desktop Entry]";
            if (!seen_group && !in_main) {
                well_formed = false;
            }
            seen_group = true;
            continue;
        }
        const auto eq = line.find('=');
        if (!seen_group || eq == std::string::npos) {
            well_formed = false;
            continue;
        }
        if (!in_main) {
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(" \t") == std::string::npos ? value.size()
                                                                           : value.find_first_not_of(" \t"));
        if (!keys.emplace(key, value).second) {
            well_formed = false;  // a key given twice: which one a desktop reads is anyone's guess
        }
    }

    const auto key = [&](const char *name) {
        const auto it = keys.find(name);
        return it != keys.end() ? std::optional<std::string>(it->second) : std::nullopt;
    };
    // A hidden or switched-off entry is not started by the desktop: there is no registration.
    if (key("Hidden") == "true" || key("X-GNOME-Autostart-enabled") == "false") {
        return {};
    }
    const std::optional<std::string> raw_exec = key("Exec");
    if (!raw_exec) {
        return {};
    }
    AutostartEntry entry;
    const std::optional<std::string> command = unescape_value(*raw_exec);
    entry.value = command.value_or(*raw_exec);
    if (!well_formed || !command || key("Type") != "Application") {
        return entry;
    }
    const auto args = split_exec(*command);
    if (args && args->size() == 1 && !args->front().empty()) {
        entry.program = args->front();
    }
    return entry;
}

}  // namespace xdg

XdgAutostartStore::XdgAutostartStore(std::string config_home) : config_home_(std::move(config_home)) {}

std::string XdgAutostartStore::entry_path() const {
    std::string base = config_home_;
    if (base.empty()) {
        // A relative XDG_CONFIG_HOME is invalid and ignored.
        base = env("XDG_CONFIG_HOME");
        if (base.empty() || base.front() != '/') {
            const std::string home = env("HOME");
            if (home.empty()) {
                return {};
            }
            base = home + "/.config";
        }
    }
    return (fs::path(base) / "autostart" / XDG_AUTOSTART_FILE_NAME).string();
}

AutostartEntry XdgAutostartStore::read() const {
    try {
        const std::string path = entry_path();
        if (path.empty()) {
            return {};
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return {};
        }
        std::ostringstream content;
        content << in.rdbuf();
        if (in.bad()) {
            return {};
        }
        return xdg::parse_entry(content.str());
    } catch (...) {
        return {};
    }
}

bool XdgAutostartStore::write(const std::string &executable) {
    try {
        const std::string path = entry_path();
        if (path.empty() || executable.empty()) {
            return false;
        }
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (ec) {
            return false;
        }
        // Written beside the entry and renamed over it, so a desktop never reads half a file.
        const std::string temp = path + ".tmp" + std::to_string(std::random_device{}());
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << xdg::entry_text(executable);
            out.flush();
            if (!out) {
                out.close();
                fs::remove(temp, ec);
                return false;
            }
        }
        fs::rename(temp, path, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool XdgAutostartStore::remove() {
    try {
        const std::string path = entry_path();
        if (path.empty()) {
            return false;
        }
        std::error_code ec;
        fs::remove(path, ec);
        return !ec;
    } catch (...) {
        return false;
    }
}

}  // namespace platform
