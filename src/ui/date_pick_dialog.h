#pragma once

#include "ui/dialogs.h"

#include <QMap>
#include <QString>

#include <optional>

class QCalendarWidget;

// The day filter's calendar: marks every day that has records and gives back the chosen day.
class DatePickDialog : public BaseDialog {
    Q_OBJECT
public:
    using DayCounts = QMap<QString, qint64>;

    // Runs the dialog modally. A day "yyyy-MM-dd", empty text for "any day", or none when cancelled.
    static std::optional<QString> pick(QWidget *parent, const I18n &i18n, const DayCounts &counts,
                                       const QString &current = {});

    DatePickDialog(QWidget *parent, const I18n &i18n, const DayCounts &counts, const QString &current = {});

    const std::optional<QString> &result_day() const { return result_; }
    QCalendarWidget *calendar() const { return calendar_; }

    void clear_date();
    void accept() override;

private:
    void highlight();

    DayCounts counts_;
    QCalendarWidget *calendar_ = nullptr;
    std::optional<QString> result_;
};
