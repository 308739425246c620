#pragma once

#include <QString>
#include <QStringList>

class I18n;
class QWidget;

// Every message box and file chooser of the program goes through the installed presenter, so GUI tests
// can answer them in advance instead of hunting for modal windows.
namespace ui {

enum class MessageIcon { Information, Warning, Critical, Question };

class Presenter {
public:
    virtual ~Presenter() = default;

    // A modal box with one OK button.
    virtual void message(QWidget *parent, MessageIcon icon, const QString &title, const QString &text) = 0;
    // A modal Yes/No question with No as the default; true only for Yes.
    virtual bool ask(QWidget *parent, const QString &title, const QString &text) = 0;
    // Chosen folder, empty when cancelled.
    virtual QString choose_folder(QWidget *parent, const QString &title, const QString &start) = 0;
    // Chosen file to write, empty when cancelled. `filter` in Qt's form ("Markdown (*.md)").
    virtual QString choose_save_file(QWidget *parent, const QString &title, const QString &start,
                                     const QString &filter) = 0;
    // Chosen existing file to read, empty when cancelled.
    virtual QString choose_open_file(QWidget *parent, const QString &title, const QString &start,
                                     const QString &filter) = 0;
};

// The real dialogs, their buttons captioned in the current language.
class QtPresenter final : public Presenter {
public:
    explicit QtPresenter(const I18n &i18n) : i18n_(i18n) {}
    void message(QWidget *parent, MessageIcon icon, const QString &title, const QString &text) override;
    bool ask(QWidget *parent, const QString &title, const QString &text) override;
    QString choose_folder(QWidget *parent, const QString &title, const QString &start) override;
    QString choose_save_file(QWidget *parent, const QString &title, const QString &start,
                             const QString &filter) override;
    QString choose_open_file(QWidget *parent, const QString &title, const QString &start,
                             const QString &filter) override;

private:
    const I18n &i18n_;
};

// The presenter in use. Until one is installed, a QtPresenter in the start-up language (the saved
// choice, else the system's); the program's shell installs one that follows the window's language.
Presenter &presenter();
// Installs a presenter (not owned; it must outlive its use); nullptr goes back to the default.
void install_presenter(Presenter *presenter);

// Restores the previous presenter when it goes out of scope (tests).
class PresenterScope {
public:
    explicit PresenterScope(Presenter &p);
    ~PresenterScope();
    PresenterScope(const PresenterScope &) = delete;
    PresenterScope &operator=(const PresenterScope &) = delete;

private:
    Presenter *previous_;
};

}  // namespace ui
