// quillnest-scramble: prepares a deployment's built-in engine settings. Reads the base URL, the API key
// and the model, one per line, from standard input (so the key stays out of the shell's history and
// the process list) and writes the content of builtin_engine.json, scrambled with this build's key.

#include "core/analysis/builtin_engine.h"
#include "core/common/json_file.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    const QString base_url = in.readLine().trimmed();
    const QString api_key = in.readLine().trimmed();
    const QString model = in.readLine().trimmed();
    if (base_url.isEmpty() || api_key.isEmpty() || model.isEmpty()) {
        std::fputs("usage: quillnest-scramble < file with three lines: base URL, API key, model\n", stderr);
        return 2;
    }
    try {
        json_file::Json settings = json_file::Json::object();
        settings["base_url"] = builtin_engine::scramble(base_url).toStdString();
        settings["api_key"] = builtin_engine::scramble(api_key).toStdString();
        settings["model"] = builtin_engine::scramble(model).toStdString();
        const std::string text = json_file::dump(settings, 2) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quillnest-scramble: %s\n", e.what());
        return 1;
    }
    return 0;
}
