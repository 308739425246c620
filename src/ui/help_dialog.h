#pragma once

#include "core/capture/source_manager.h"

#include <QDialog>
#include <QStringList>

class I18n;

// The user manual: six tabbed pages of rich text, every text from the translation table.
class HelpDialog : public QDialog {
    Q_OBJECT
public:
    // Without a source manager it reads the exclusion tables through one of its own.
    HelpDialog(QWidget *parent, const I18n &i18n, const SourceManager *sources = nullptr);

    // The pages' HTML in tab order, and the translation keys of their captions.
    static QStringList pages(const I18n &i18n, const SourceManager::ExcludedGroups &groups);
    static const QStringList &tab_keys();
    // The distinct readable names of an exclusion table, sorted by code points, joined by "、".
    static QString joined_names(const sources::NameTable &table);
};
