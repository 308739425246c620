#pragma once

#include "core/analysis/api_key_store.h"
#include "core/analysis/llm_client.h"

#include <QString>

// llm_config.json: the user's LLM configuration, one JSON object with the nine fields of LLMConfig in
// order, two blanks of indentation, CR LF line ends, non-ASCII characters as themselves, always written
// whole and atomically, readable by the user alone. Its home is the program's base folder; where that
// folder cannot be written (a system-wide install), the copy lives in the application-data folder.
// Reading and writing happen on the GUI thread only.
namespace llm_config {

inline const QString FILE_NAME = QStringLiteral("llm_config.json");

struct Paths {
    QString base_file;      // <base folder>/llm_config.json
    QString fallback_file;  // <application-data folder>/llm_config.json

    static Paths standard();
};

// What a load or save found out, for the dialog to tell the user.
struct Report {
    QString path;                                        // the file read or written; empty when none
    api_key::Where key_where = api_key::Where::Nowhere;  // where the key is kept
    bool key_unavailable = false;                        // load: the keyring holding the key did not answer
    // save: no keyring or protection took the key, so it sits in the file in plain form.
    bool key_in_plain_file() const { return key_where == api_key::Where::File; }
};

// The file a load reads: the fallback copy once one was written (the base folder could not be),
// else the base folder's copy.
QString file_to_read(const Paths &paths);

// All defaults when the file is absent or broken; otherwise the nine known members through the
// LLMConfig constructor.
LLMConfig load(const Paths &paths, api_key::Vault &vault, Report *report = nullptr);

// The file's bytes for a configuration whose key is already in its stored form.
QByteArray render(const LLMConfig &stored);

// Writes the whole file (key sealed by the vault) to the base folder, or to the fallback when the
// base folder cannot be written, and removes a fallback copy that a base-folder write made stale.
bool save(const LLMConfig &config, const Paths &paths, api_key::Vault &vault, Report *report = nullptr);

}  // namespace llm_config
