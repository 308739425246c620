#pragma once

#include <QObject>
#include <QPointer>

class I18n;
class QLabel;
class PromptListView;

// The selection label of the prompt list ("n selected": the checked record rows, else the highlighted
// ones), kept current as checks and the selection change. The list's model counts the checks; header
// rows never count.
class CheckTracker : public QObject {
    Q_OBJECT
public:
    // label: the selection label (may be null).
    CheckTracker(PromptListView *list, QLabel *label, const I18n &i18n);

    int count() const;
    // After the list was rebuilt: nothing is checked.
    void reset();
    // Checks or unchecks every record row at once.
    void set_all(bool checked);
    void refresh_label();

private:
    PromptListView *list_;
    QPointer<QLabel> label_;
    const I18n &i18n_;
};
