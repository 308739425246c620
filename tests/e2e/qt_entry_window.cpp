// A small chat-like Qt window for the end-to-end tests and the Linux capture benchmark: one line edit
// under a title of the caller's choosing, emptied when Enter sends its text, as a chat box does.
//
//   qt_entry_window <title> [--text=<text already in the box>] [--password]
//
// Run it with QT_QPA_PLATFORM=xcb; it publishes its text over AT-SPI once the accessibility bus is
// enabled (or with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qt_entry_window <title> [--text=<text>] [--password]\n");
        return 2;
    }
    QString text;
    bool password = false;
    for (const QString &arg : args.mid(2)) {
        if (arg.startsWith(QLatin1String("--text="))) {
            text = arg.mid(7);
        } else if (arg == QLatin1String("--password")) {
            password = true;
        }
    }

    QWidget window;
    window.setWindowTitle(args.at(1));
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    edit->setAccessibleName(QStringLiteral("Message"));
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    edit->setText(text);
    layout->addWidget(edit);
    QObject::connect(edit, &QLineEdit::returnPressed, edit, &QLineEdit::clear);
    window.resize(520, 80);
    window.show();
    edit->setFocus();
    return QApplication::exec();
}
