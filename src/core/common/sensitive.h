#pragma once

#include <QString>

#include <string>

// The guard against storing credentials: ordered rules that recognise API keys, tokens, long
// identification numbers, "password: ..." lines and private keys, with Unicode semantics (word
// boundaries and white space of every script). Compiled once, safe to call from any thread.
namespace sensitive {

// The label of the first rule that matches anywhere in the text; empty when none does.
QString find_sensitive(const QString &text);
bool is_sensitive(const QString &text);
// The same for UTF-8 text, as the capture engine hands it over.
bool is_sensitive_utf8(const std::string &text);
// Whether the guard is on is a setting: app_settings::block_sensitive().

}  // namespace sensitive
