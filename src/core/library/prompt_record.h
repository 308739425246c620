#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

// One row of the library's prompts table as the queries return it. Text columns that hold no value
// read as a null QString; consumers treat null and empty alike.
struct PromptRecord {
    qint64 id = 0;
    QString content;
    QString source_app;
    QString window_title;
    QString process_name;
    qint64 char_count = 0;
    QString content_hash;
    QString created_at;
    QStringList tags;  // names linked through prompt_tags, oldest tag first
    QString tag_list;  // the same names joined by ","; null when there are none
    bool starred = false;
    bool is_deleted = false;
    QString uuid;
    QString updated_at;
    QString deleted_at;
    QString norm_hash;
    QString device_id;

    // The map form: every column by name, tags as a sequence, starred/is_deleted as true/false, and
    // null texts as JSON null.
    nlohmann::ordered_json to_json() const;
};

// The JSON array text of the tags column: ["a", "b"] with non-ASCII characters escaped as \u
// sequences; [] when there are none.
QString tags_json_text(const QStringList &tags);
