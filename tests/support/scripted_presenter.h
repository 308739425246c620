#pragma once

#include "ui/presenter.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace ui {

// For tests: records every request and answers from queues filled in advance. An empty queue answers
// No to a question and cancels a chooser.
class ScriptedPresenter final : public Presenter {
public:
    struct Request {
        QString kind;  // "message", "ask", "folder", "save"
        MessageIcon icon = MessageIcon::Information;
        QString title;
        QString text;
    };

    std::deque<bool> answers;
    std::deque<QString> paths;
    std::vector<Request> requests;

    void message(QWidget *parent, MessageIcon icon, const QString &title, const QString &text) override;
    bool ask(QWidget *parent, const QString &title, const QString &text) override;
    QString choose_folder(QWidget *parent, const QString &title, const QString &start) override;
    QString choose_save_file(QWidget *parent, const QString &title, const QString &start,
                             const QString &filter) override;
    QString choose_open_file(QWidget *parent, const QString &title, const QString &start,
                             const QString &filter) override;

    QStringList kinds() const;
};

}  // namespace ui
