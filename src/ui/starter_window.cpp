#include "ui/starter_window.h"

#include "version.h"

#include <QLabel>

StarterWindow::StarterWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("笔巢 Quillnest v") + QLatin1String(version::VERSION));
    auto *label = new QLabel(QStringLiteral("笔巢 Quillnest"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(960, 640);
}
