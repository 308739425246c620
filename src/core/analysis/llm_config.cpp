/*
 * Loads and saves the LLM configuration as one JSON file, choosing between a base-folder copy and
 * an application-data fallback. load picks the file through file_to_read and rejects anything that
 * is not an object with a text or null base_url. It keeps each member only when it has the right
 * JSON type, so LLMConfig supplies the defaults for the rest, and the stored key is opened through
 * the vault. save seals the key, renders the bytes and writes them atomically to the base file,
 * then to the fallback if needed; either way the outcome goes into the Report.
 */
#include "core/analysis/llm_config.h"

#include "core/common/app_paths.h"
#include "core/common/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace llm_config {

namespace {

using Json = json_file::Json;

std::optional<QString> text_member(const Json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// Fractions and values outside int range are dropped, so 2048.0 gives 2048 while 2048.5 or 1e12
// falls back to the default.
std::optional<int> int_member(const Json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double value = it->get<double>();
    if (std::trunc(value) != value || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<double> real_member(const Json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

// The file replaced whole (temporary file and rename), readable and writable by the user alone.
bool write_private(const QString &path, const QByteArray &bytes) {
    // The folder is created first; permissions are set before any byte is written, and a short
    // write cancels so the previous file stays as it was.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

Paths Paths::standard() {
    return {QDir(version::BASE_DIR()).filePath(FILE_NAME), app_paths::app_data_file(FILE_NAME)};
}

QString file_to_read(const Paths &paths) {
    // An existing fallback copy wins, because save deletes it whenever a base-folder write
    // succeeds.
    if (!paths.fallback_file.isEmpty() && QFileInfo::exists(paths.fallback_file)) {
        return paths.fallback_file;
    }
    return paths.base_file;
}

LLMConfig load(const Paths &paths, api_key::Vault &vault, Report *report) {
    Report found;
    const QString path = file_to_read(paths);
    const std::optional<Json> data = QFileInfo::exists(path) ? json_file::read(path) : std::nullopt;
    // A wrong-typed base_url marks the whole file broken, whereas any other wrong-typed member
    // only falls back to its default.
    const auto usable = [](const Json &object) {
        if (!object.is_object()) {
            return false;
        }
        const auto base_url = object.find("base_url");
        return base_url == object.end() || base_url->is_string() || base_url->is_null();
    };
    if (!data || !usable(*data)) {
        if (report != nullptr) {
            *report = found;
        }
        return LLMConfig();
    }
    found.path = path;

    LLMConfigFields fields;
    fields.base_url = text_member(*data, "base_url");
    fields.model = text_member(*data, "model");
    fields.temperature = real_member(*data, "temperature");
    fields.max_tokens = int_member(*data, "max_tokens");
    fields.timeout = int_member(*data, "timeout");
    fields.system_prompt = text_member(*data, "system_prompt");
    fields.prompt_template = text_member(*data, "prompt_template");
    fields.preset = text_member(*data, "preset");
    // The key is opened only when stored as text; where it was kept and whether the keyring
    // answered go into the report.
    if (const std::optional<QString> stored = text_member(*data, "api_key")) {
        const api_key::Opened opened = vault.open(*stored);
        fields.api_key = opened.key;
        found.key_where = opened.where;
        found.key_unavailable = opened.unavailable;
    }
    if (report != nullptr) {
        *report = found;
    }
    return LLMConfig(fields);
}

QByteArray render(const LLMConfig &stored) {
    QByteArray bytes = QByteArray::fromStdString(json_file::dump(stored.to_dict(), 2));
    // The dump's line ends are converted afterwards, giving the CR LF form the file uses.
    bytes.replace("\n", "\r\n");
    return bytes;
}

bool save(const LLMConfig &config, const Paths &paths, api_key::Vault &vault, Report *report) {
    Report done;
    try {
        // The keyring's marker stands for a key the keyring keeps: it is written as it is and the
        // keyring is left alone.
        const api_key::Sealed sealed = config.api_key == api_key::KEYRING_MARKER
                                           ? api_key::Sealed{config.api_key, api_key::Where::Keyring}
                                           : vault.seal(config.api_key);
        done.key_where = sealed.where;
        LLMConfig stored = config;
        stored.api_key = sealed.stored;
        const QByteArray bytes = render(stored);
        if (write_private(paths.base_file, bytes)) {
            done.path = paths.base_file;
            // Without this removal, file_to_read would keep reading the stale fallback copy over
            // the fresh base file.
            if (!paths.fallback_file.isEmpty() && paths.fallback_file != paths.base_file &&
                QFileInfo::exists(paths.fallback_file)) {
                QFile::remove(paths.fallback_file);
            }
        } else if (!paths.fallback_file.isEmpty() && write_private(paths.fallback_file, bytes)) {
            done.path = paths.fallback_file;
        }
    } catch (const std::exception &) {
        // A seal or write that throws ends as a failed save with no path in the report.
        done.path.clear();
    }
    if (report != nullptr) {
        *report = done;
    }
    return !done.path.isEmpty();
}

}  // namespace llm_config

LLMConfig LLMConfig::load(llm_config::Report *report) {
    return llm_config::load(llm_config::Paths::standard(), api_key::default_vault(), report);
}

bool LLMConfig::save(llm_config::Report *report) const {
    return llm_config::save(*this, llm_config::Paths::standard(), api_key::default_vault(), report);
}
