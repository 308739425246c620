/*
 * Builds a modal calendar over a map of day keys to record counts, marking each parseable day in
 * bold with a tooltip giving its count. pick runs the dialog and returns result_. accept fills it
 * from the calendar's selected day unless clear_date has already set it to empty text, and a
 * cancel leaves it with no value.
 */
#include "ui/date_pick_dialog.h"

#include <QCalendarWidget>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

std::optional<QString> DatePickDialog::pick(QWidget *parent, const I18n &i18n, const DayCounts &counts,
                                            const QString &current) {
    DatePickDialog dialog(parent, i18n, counts, current);
    if (dialog.exec() == QDialog::Accepted) {
        return dialog.result_day();
    }
    return std::nullopt;
}

DatePickDialog::DatePickDialog(QWidget *parent, const I18n &i18n, const DayCounts &counts,
                               const QString &current)
    : BaseDialog(i18n, parent), counts_(counts) {
    setWindowTitle(i18n.tr("date_dialog_title"));
    resize(420, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *tip = new QLabel(i18n.tr("date_dialog_tip"), this);
    tip->setWordWrap(true);
    tip->setStyleSheet(QStringLiteral("color:#57606a; font-size:11px;"));
    layout->addWidget(tip);

    calendar_ = new QCalendarWidget(this);
    highlight();
    // An empty or unparseable current text leaves the calendar on its own default selection.
    if (!current.isEmpty()) {
        const QDate day = QDate::fromString(current, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid()) {
            calendar_->setSelectedDate(day);
        }
    }
    layout->addWidget(calendar_, 1);

    auto *row = new QHBoxLayout;
    auto *clear = new QPushButton(i18n.tr("date_clear"), this);
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, &DatePickDialog::clear_date);
    row->addWidget(clear);
    row->addStretch();
    row->addWidget(button_box({QDialogButtonBox::Ok, QDialogButtonBox::Cancel}));
    layout->addLayout(row);
}

void DatePickDialog::highlight() {
    QTextCharFormat marked;
    marked.setBackground(QColor(QStringLiteral("#ddf4ff")));
    marked.setForeground(QColor(QStringLiteral("#0969da")));
    marked.setFontWeight(QFont::Bold);
    // A key is skipped rather than marked unless it is three dash-separated integers that form a
    // real calendar day; a day 30 in month 2 fails isValid.
    for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('-'));
        if (parts.size() != 3) {
            continue;
        }
        bool ok_y = false;
        bool ok_m = false;
        bool ok_d = false;
        const QDate day(parts[0].toInt(&ok_y), parts[1].toInt(&ok_m), parts[2].toInt(&ok_d));
        if (!ok_y || !ok_m || !ok_d || !day.isValid()) {
            continue;
        }
        // Each day gets its own copy of the format, so its tooltip of key and count stays on that
        // day alone.
        QTextCharFormat format = marked;
        format.setToolTip(it.key() + QStringLiteral(": ") + QString::number(it.value()));
        calendar_->setDateTextFormat(day, format);
    }
}

void DatePickDialog::clear_date() {
    // Empty text is a value, not none, so accept keeps it and the caller gets "any day" instead of
    // the calendar's selection.
    result_ = QString();
    QDialog::accept();
}

void DatePickDialog::accept() {
    // Reads the calendar only when clear_date has not already set a result.
    if (!result_) {
        result_ = calendar_->selectedDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
    QDialog::accept();
}
