/*
 * Each call appends a Request with its kind before it answers, so a test sees the order of calls
 * even when they got the default answer. ask takes its answer from answers, and the three file
 * choosers share the one paths queue in call order.
 */
#include "scripted_presenter.h"

namespace ui {

void ScriptedPresenter::message(QWidget *, MessageIcon icon, const QString &title, const QString &text) {
    requests.push_back({QStringLiteral("message"), icon, title, text});
}

bool ScriptedPresenter::ask(QWidget *, const QString &title, const QString &text) {
    requests.push_back({QStringLiteral("ask"), MessageIcon::Question, title, text});
    if (answers.empty()) {
        return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

QString ScriptedPresenter::choose_folder(QWidget *, const QString &title, const QString &start) {
    // The start folder goes into the text field, and the icon is only a filler for the record.
    requests.push_back({QStringLiteral("folder"), MessageIcon::Information, title, start});
    if (paths.empty()) {
        return {};
    }
    QString path = paths.front();
    paths.pop_front();
    return path;
}

QString ScriptedPresenter::choose_save_file(QWidget *, const QString &title, const QString &start,
                                            const QString &) {
    requests.push_back({QStringLiteral("save"), MessageIcon::Information, title, start});
    if (paths.empty()) {
        return {};
    }
    QString path = paths.front();
    paths.pop_front();
    return path;
}

QString ScriptedPresenter::choose_open_file(QWidget *, const QString &title, const QString &start,
                                            const QString &) {
    requests.push_back({QStringLiteral("open"), MessageIcon::Information, title, start});
    if (paths.empty()) {
        return {};
    }
    QString path = paths.front();
    paths.pop_front();
    return path;
}

// For example, a message followed by a question gives "message", "ask".
QStringList ScriptedPresenter::kinds() const {
    QStringList out;
    for (const Request &r : requests) {
        out << r.kind;
    }
    return out;
}

}  // namespace ui
