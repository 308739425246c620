/*
 * Assembles the manual as six HTML pages from translation keys, using small markup helpers for
 * headings, paragraphs, lists, boxed notes and code, and shows each page in a text-browser tab.
 * The capture page embeds the default length range and the names in the office and chat exclusion
 * groups, and the data page embeds the default data folder. pages and tab_keys must keep the same
 * length and order, because the constructor looks up tab_keys by page position.
 */
#include "ui/help_dialog.h"

#include "core/common/text_utils.h"
#include "core/common/version.h"
#include "core/settings/app_settings.h"
#include "core/settings/i18n.h"
#include "ui/i18n_buttons.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

// Each helper wraps its text as given, so markup inside a translation is rendered.
QString h3(const QString &text) {
    return QStringLiteral("<h3 style='color:#0969da; margin:12px 0 6px;'>") + text + QStringLiteral("</h3>");
}

QString p(const QString &text) {
    return QStringLiteral("<p style='line-height:1.7; margin:4px 0;'>") + text + QStringLiteral("</p>");
}

QString ul(const QStringList &items) {
    QString html = QStringLiteral("<ul style=\"margin:4px 0 4px 18px;\">");
    for (const QString &item : items) {
        html +=
            QStringLiteral("<li style='line-height:1.7; margin:2px 0;'>") + item + QStringLiteral("</li>");
    }
    return html + QStringLiteral("</ul>");
}

// note and ok give the same boxed block in two colour schemes. ok carries the start tip and the
// sync-safety text, and note carries the exclusion and data notes.
QString note(const QString &text) {
    return QStringLiteral(
               "<div style='background:#fff8c5; border-left:3px solid #d4a72c; padding:8px 10px; "
               "margin:8px 0; line-height:1.7;'>") +
           text + QStringLiteral("</div>");
}

QString ok(const QString &text) {
    return QStringLiteral(
               "<div style='background:#dafbe1; border-left:3px solid #1a7f37; padding:8px 10px; "
               "margin:8px 0; line-height:1.7;'>") +
           text + QStringLiteral("</div>");
}

QString code(const QString &text) {
    return QStringLiteral("<code style='background:#f6f8fa; padding:1px 5px; border-radius:3px;'>") + text +
           QStringLiteral("</code>");
}

// Builds keys from prefix+first through prefix+last inclusive, so "help_start_l" with 1 and 4
// gives the four keys help_start_l1 to help_start_l4.
QStringList texts(const I18n &i18n, const QString &prefix, int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) {
        out << i18n.tr(prefix + QString::number(i));
    }
    return out;
}

}  // namespace

const QStringList &HelpDialog::tab_keys() {
    // The order matches the pages that pages() appends: start, capture, find, sync, data, faq.
    static const QStringList keys{QStringLiteral("help_tab_start"), QStringLiteral("help_tab_capture"),
                                  QStringLiteral("help_tab_find"),  QStringLiteral("help_tab_sync"),
                                  QStringLiteral("help_tab_data"),  QStringLiteral("help_tab_faq")};
    return keys;
}

QString HelpDialog::joined_names(const sources::NameTable &table) {
    // The set removes duplicate names and sorts them. Comparing u32 strings orders them by code
    // point, so names outside the basic plane sort by their real value rather than by UTF-16
    // units.
    std::set<std::u32string> names;
    for (const auto &entry : table) {
        names.insert(text::to_u32(entry.second));
    }
    QStringList out;
    for (const auto &name : names) {
        out << text::from_u32(name);
    }
    return out.join(QStringLiteral("、"));
}

QStringList HelpDialog::pages(const I18n &i18n, const SourceManager::ExcludedGroups &groups) {
    const auto t = [&i18n](const char *key) { return i18n.tr(key); };
    QStringList pages;

    // Each page is one concatenated string and its list lengths are fixed here, so adding an item
    // to a list means raising its last index here as well as adding the key.
    pages << h3(t("help_start_h1")) + p(t("help_start_p1")) +
                 ul(texts(i18n, QStringLiteral("help_start_l"), 1, 4)) + h3(t("help_start_h2")) +
                 ul(texts(i18n, QStringLiteral("help_start_s"), 1, 4)) + ok(t("help_start_tip"));

    // min and max come from the default settings, so the page shows the default limits, not the
    // user's current ones.
    const QString range = i18n.tr(
        "help_cap_l3", {{"min", app_settings::DEFAULT_MIN_CHARS}, {"max", app_settings::DEFAULT_MAX_CHARS}});
    pages << h3(t("help_cap_h1")) + p(t("help_cap_p1")) + h3(t("help_cap_h2")) +
                 ul({t("help_cap_l1"), t("help_cap_l2"), range}) +
                 note(i18n.tr("help_cap_note_office", {{"apps", joined_names(groups.office)}})) +
                 note(i18n.tr("help_cap_note_chat", {{"apps", joined_names(groups.chat)}})) +
                 h3(t("help_cap_h3")) + ul(texts(i18n, QStringLiteral("help_cap_a"), 1, 3)) +
                 p(t("help_cap_status"));

    pages << h3(t("help_find_h1")) + ul(texts(i18n, QStringLiteral("help_find_l"), 1, 3)) +
                 h3(t("help_find_h2")) + ul(texts(i18n, QStringLiteral("help_find_m"), 1, 5)) +
                 p(t("help_find_export"));

    pages << h3(t("help_sync_h1")) + p(t("help_sync_p1")) + h3(t("help_sync_h2")) +
                 ul(texts(i18n, QStringLiteral("help_sync_s"), 1, 3)) + h3(t("help_sync_h3")) +
                 p(t("help_sync_how")) + ul(texts(i18n, QStringLiteral("help_sync_r"), 1, 3)) +
                 ok(t("help_sync_safe"));

    const QString data_dir = QDir::toNativeSeparators(app_settings::default_data_dir());
    // The folder path is HTML-escaped because it goes into rich text inside a code tag.
    pages << h3(t("help_data_h1")) + p(i18n.tr("help_data_p1", {{"path", code(data_dir.toHtmlEscaped())}})) +
                 h3(t("help_data_h2")) + ul(texts(i18n, QStringLiteral("help_data_l"), 1, 3)) +
                 note(t("help_data_note")) + h3(t("help_data_import_h")) +
                 ul(texts(i18n, QStringLiteral("help_data_import_l"), 1, 3)) + h3(t("help_data_h3")) +
                 p(t("help_data_privacy"));

    QString faq = h3(t("help_faq_h1"));
    // Up to eight questions are tried. A question whose lookup is empty or starts with its own key
    // prefix is treated as missing and skipped, and so is its answer.
    for (int i = 1; i <= 8; ++i) {
        const QString q_key = QStringLiteral("help_faq_q") + QString::number(i);
        const QString question = i18n.tr(q_key);
        if (question.isEmpty() || question.startsWith(QLatin1String("help_faq_q"))) {
            continue;
        }
        faq +=
            QStringLiteral("<div style='margin:10px 0;'><div style='font-weight:bold; color:#24292f;'>Q：") +
            question +
            QStringLiteral("</div><div style='color:#57606a; line-height:1.7; margin-top:3px;'>A：") +
            i18n.tr(QStringLiteral("help_faq_a") + QString::number(i)) + QStringLiteral("</div></div>");
    }
    pages << faq;
    return pages;
}

HelpDialog::HelpDialog(QWidget *parent, const I18n &i18n, const SourceManager *sources) : QDialog(parent) {
    setWindowTitle(i18n.tr("help_title"));
    resize(720, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    // The heading contains markup, so the label renders it as rich text with the version in a
    // muted span.
    auto *heading = new QLabel(QStringLiteral("📖 ") + i18n.tr("help_title") +
                                   QStringLiteral("<span style='color:#8c959f'> · v") +
                                   QLatin1String(version::VERSION) + QStringLiteral("</span>"),
                               this);
    heading->setStyleSheet(QStringLiteral("font-size:16px; font-weight:bold; color:#1a5fb4;"));
    layout->addWidget(heading);

    SourceManager::ExcludedGroups groups;
    if (sources != nullptr) {
        groups = sources->excluded_groups();
    } else {
        groups = SourceManager().excluded_groups();
    }
    auto *tabs = new QTabWidget(this);
    const QStringList html = pages(i18n, groups);
    for (qsizetype i = 0; i < html.size(); ++i) {
        auto *browser = new QTextBrowser(tabs);
        // Links in the pages open in the system browser rather than inside the tab.
        browser->setOpenExternalLinks(true);
        browser->setStyleSheet(
            QStringLiteral("QTextBrowser { background:#ffffff; border:1px solid #d0d7de; "
                           "border-radius:4px; padding:10px; font-size:12px; }"));
        browser->setContentsMargins(0, 0, 0, 0);
        browser->setHtml(html[i]);
        // A tab caption shows "&" literally, never as a shortcut mark.
        tabs->addTab(browser, i18n.tr(tab_keys()[i]).replace(u'&', QStringLiteral("&&")));
    }
    layout->addWidget(tabs, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    i18n::btns(i18n, buttons);
    // Close has the reject role, so only rejected needs connecting, and closing rejects the
    // dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
