#include "ui/share_dialog.h"

#include "core/settings/i18n.h"
#include "ui/presenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QStringList ZH_LINES{
    QStringLiteral("我在用一个叫「笔巢」的小工具，推荐给你。"),
    QString(),
    QStringLiteral("平时在 ChatGPT、DeepSeek、Cursor 这些 AI 工具里辛辛苦苦敲出来的提示词，"),
    QStringLiteral("发完就找不回来了。笔巢在你打字的时候自动帮你存下来，之后能搜、能导出，"),
    QStringLiteral("还能让 AI 帮你分析自己的提问习惯。"),
    QString(),
    QStringLiteral("几个我觉得最有用的点："),
    QStringLiteral("· 全自动，不用复制粘贴，打完字它就存好了"),
    QStringLiteral("· 数据只存在自己电脑，不上传云端"),
    QStringLiteral("· 两台电脑可以靠网盘自动合并成一个库"),
    QStringLiteral("· 办公软件和微信默认不抓，不吵也不碰隐私"),
};

const QStringList EN_LINES{
    QStringLiteral("I've been using a small tool called Quillnest and thought you might like it."),
    QString(),
    QStringLiteral("The prompts you carefully craft in ChatGPT, Claude or Cursor are gone the"),
    QStringLiteral("moment you hit send. Quillnest saves them automatically while you type,"),
    QStringLiteral("so you can search, export and analyze them later."),
    QString(),
    QStringLiteral("What I find most useful:"),
    QStringLiteral("· Fully automatic - no copy/paste, it just saves as you type"),
    QStringLiteral("· Everything stays on your own machine, nothing uploaded"),
    QStringLiteral("· Two computers can merge into one library via a cloud folder"),
    QStringLiteral("· Office apps and chat apps are excluded by default - quiet and private"),
};

}  // namespace

QString ShareDialog::share_text(const QString &lang) {
    return (lang == QLatin1String("en") ? EN_LINES : ZH_LINES).join(QLatin1Char('\n'));
}

QString ShareDialog::site_url() {
    return QStringLiteral("https://github.com/quillnest/quillnest");
}

ShareDialog::ShareDialog(QWidget *parent, const I18n &i18n) : QDialog(parent), i18n_(i18n) {
    setWindowTitle(i18n.tr("share_title"));
    resize(640, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(14, 12, 14, 12);

    auto *head = new QLabel(i18n.tr("share_head"), this);
    head->setWordWrap(true);
    head->setTextFormat(Qt::RichText);
    head->setStyleSheet(QStringLiteral(
        "background:#dafbe1; border-left:3px solid #1a7f37; padding:8px 10px; font-size:12px;"));
    layout->addWidget(head);

    edit_ = new QPlainTextEdit(this);
    edit_->setStyleSheet(QStringLiteral("font-size:12px;"));
    layout->addWidget(edit_, 1);

    auto *lang_row = new QHBoxLayout;
    lang_row->addWidget(new QLabel(i18n.tr("share_lang"), this));
    auto *zh = new QPushButton(QStringLiteral("中文"), this);
    auto *en = new QPushButton(QStringLiteral("English"), this);
    zh->setAutoDefault(false);
    en->setAutoDefault(false);
    connect(zh, &QPushButton::clicked, this, [this] { switch_language(QStringLiteral("zh")); });
    connect(en, &QPushButton::clicked, this, [this] { switch_language(QStringLiteral("en")); });
    lang_row->addWidget(zh);
    lang_row->addWidget(en);
    lang_row->addStretch();
    layout->addLayout(lang_row);

    auto *button_row = new QHBoxLayout;
    copy_ = new QPushButton(i18n.tr("share_copy"), this);
    copy_->setDefault(true);
    copy_->setStyleSheet(QStringLiteral(
        "QPushButton { background:#0969da; color:white; font-weight:bold; border:none; border-radius:4px; "
        "padding:7px 16px; } QPushButton:hover { background:#0860ca; }"));
    connect(copy_, &QPushButton::clicked, this, &ShareDialog::copy_text);
    auto *copy_url = new QPushButton(i18n.tr("share_copy_url"), this);
    copy_url->setAutoDefault(false);
    connect(copy_url, &QPushButton::clicked, this, &ShareDialog::copy_url);
    auto *close = new QPushButton(i18n.tr("btn_close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    button_row->addWidget(copy_);
    button_row->addWidget(copy_url);
    button_row->addStretch();
    button_row->addWidget(close);
    layout->addLayout(button_row);

    const QString lang = i18n.current_lang().isEmpty() ? QStringLiteral("zh") : i18n.current_lang();
    switch_language(lang);
}

QString ShareDialog::text() const {
    return edit_->toPlainText();
}

void ShareDialog::switch_language(const QString &lang) {
    edit_->setPlainText(share_text(lang));
}

void ShareDialog::copy_text() {
    QGuiApplication::clipboard()->setText(edit_->toPlainText());
    ui::presenter().message(this, ui::MessageIcon::Information, i18n_.tr("dlg_info"),
                            i18n_.tr("share_copied"));
}

void ShareDialog::copy_url() {
    QGuiApplication::clipboard()->setText(site_url());
    ui::presenter().message(this, ui::MessageIcon::Information, i18n_.tr("dlg_info"),
                            i18n_.tr("share_url_copied"));
}
